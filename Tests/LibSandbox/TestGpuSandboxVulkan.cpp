/*
 * Runs a child process that cuts itself off from the file system except for the GPU driver paths,
 * then checks that Vulkan still finds a software device from there. The child first proves that
 * the restriction holds, then writes the names of its CPU devices to standard output. The parent
 * judges only the exit status and that text.
 */
#include "../LibCore/TemporaryDirectory.h"
#include "../LibCore/TextHelpers.h"
#include <ChildProcess.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/GpuDriverPaths.h>
#include <LibSandbox/ProcessPreparation.h>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <vulkan/vulkan.h>

// Creates an instance and names each physical device that is a CPU.
static std::string cpu_devices()
{
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo create_info{};
    create_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create_info.pApplicationInfo = &application;
    VkInstance instance = VK_NULL_HANDLE;
    // The failure text takes the place of the names, for instance "vkCreateInstance failed: -9",
    // so the test's prefix check fails and prints it.
    if (auto result = vkCreateInstance(&create_info, nullptr, &instance); result != VK_SUCCESS)
        return "vkCreateInstance failed: " + std::to_string(result);

    uint32_t count = 0;
    // Without an array this call only stores the number of devices; the second call fills an array
    // of that size.
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    std::string names;
    for (auto device : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(device, &properties);
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
            names += std::string(properties.deviceName) + "\n";
    }
    vkDestroyInstance(instance, nullptr);
    return names;
}

TEST(GpuSandboxVulkan, ARestrictedProcessWithTheGpuRulesStillReachesTheCpuDevice)
{
    TemporaryDirectory home;
    auto child = TestSupport::run_in_child([&] {
        ::setenv("HOME", home.path().c_str(), 1);
        MUST(Sandbox::set_no_new_privileges());
        Vector<Sandbox::PathRule> rules;
        MUST(Sandbox::add_gpu_driver_paths(rules));
        MUST(Sandbox::restrict_file_system(rules.data(), rules.size()));

        // The restriction is in force: the home directory is outside it.
        if (::open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) >= 0 || errno != EACCES)
            _exit(3);
        // Vulkan is first used here, after the restriction, so the driver files have to be opened
        // under the rules.
        auto names = cpu_devices();
        (void)!::write(STDOUT_FILENO, names.data(), names.size());
    });
    // Status 3 means that opening the home directory succeeded or failed with something other than
    // EACCES.
    EXPECT_EQ(child.exit_status, 0) << child.standard_error;
    // Searching from position 0 backwards matches only at the very start, so an empty list gives
    // npos and fails.
    EXPECT_EQ(child.standard_output.rfind("llvmpipe", 0), 0u) << child.standard_output << child.standard_error;
}
