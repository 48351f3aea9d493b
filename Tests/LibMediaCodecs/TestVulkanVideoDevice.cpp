/*
 * Checks how VulkanVideoDevice finds a GPU by its identity bytes and how creation fails, using a
 * CPU Vulkan device that has no video decoding. The distinct error texts show how far try_create
 * got: no instance, no matching device, or a match that cannot export decoded video. The last test
 * does the same through create_for_process, which must leave process_device null.
 */
#include "CpuVulkanDevice.h"
#include <ChildProcess.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>
#include <gtest/gtest.h>
#include <stdlib.h>

using namespace Media;

namespace {

// Reduces creation to one string, the error text or "created", so each test can compare the exact
// failure.
std::string creation_error(ReadonlyBytes identity)
{
    auto device = VulkanVideoDevice::try_create(identity);
    if (!device.is_error())
        return "created";
    auto text = device.error().string_literal();
    return {text.characters_without_null_termination(), text.length()};
}

}

TEST(VulkanVideoDevice, IdentityIsDeviceUuidThenDriverUuid)
{
    CpuVulkanDevice cpu;
    ASSERT_NE(cpu.physical_device(), VK_NULL_HANDLE);
    VkPhysicalDeviceIDProperties ids{};
    ids.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    // Chaining the ID record makes the one properties query fill in both UUIDs.
    properties.pNext = &ids;
    vkGetPhysicalDeviceProperties2(cpu.physical_device(), &properties);

    auto identity = VulkanVideoDevice::gpu_identity_of(cpu.physical_device());
    // Asserted before the comparisons, which read two UUIDs' worth of bytes from the buffer.
    ASSERT_EQ(identity.size(), VulkanVideoDevice::gpu_identity_size);
    EXPECT_EQ(memcmp(identity.data(), ids.deviceUUID, VK_UUID_SIZE), 0);
    EXPECT_EQ(memcmp(identity.data() + VK_UUID_SIZE, ids.driverUUID, VK_UUID_SIZE), 0);
}

TEST(VulkanVideoDevice, CpuDeviceIsFoundButCannotExportDecodedVideo)
{
    CpuVulkanDevice cpu;
    ASSERT_NE(cpu.physical_device(), VK_NULL_HANDLE);
    auto identity = VulkanVideoDevice::gpu_identity_of(cpu.physical_device());
    // This text, and not the one for an unknown GPU, proves that the identity matched before the
    // device was turned down.
    EXPECT_EQ(creation_error(identity), "The GPU cannot decode video into images that export as dma-bufs");
}

TEST(VulkanVideoDevice, IdentityOfNoDeviceHereIsRefused)
{
    CpuVulkanDevice cpu;
    ASSERT_NE(cpu.physical_device(), VK_NULL_HANDLE);
    auto identity = VulkanVideoDevice::gpu_identity_of(cpu.physical_device());

    auto other = MUST(ByteBuffer::copy(identity));
    // Byte 31 is the last of the driver UUID, so the device UUID still matches and must not be
    // enough.
    other[31] ^= 0xff;
    auto too_short = MUST(ByteBuffer::copy(identity.bytes().trim(31)));
    auto too_long = MUST(ByteBuffer::copy(identity));
    // All 32 leading bytes are right and one more follows, so a comparison of the prefix alone
    // would wrongly accept it.
    too_long.append(static_cast<u8>(0));

    for (auto wrong : {ReadonlyBytes{other}, ReadonlyBytes{too_short}, ReadonlyBytes{too_long}, ReadonlyBytes{}})
        EXPECT_EQ(creation_error(wrong), "The named GPU is not a Vulkan device here");
}

TEST(VulkanVideoDevice, NoDriverMeansNoInstance)
{
    // The environment changes stay in the child and cannot hide the drivers from other tests.
    auto outcome = TestSupport::run_in_child([] {
        // The Vulkan loader takes its driver list from either variable, the second being the older
        // name, so both are set.
        setenv("VK_DRIVER_FILES", "/nonexistent/driver.json", 1);
        setenv("VK_ICD_FILENAMES", "/nonexistent/driver.json", 1);
        // An empty identity would also be refused, so this text shows that the instance is created
        // first.
        auto error = creation_error(ByteBuffer{});
        _exit(error == "Could not create a Vulkan instance" ? 0 : 1);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
}

TEST(VulkanVideoDevice, FailedCreationLeavesNoProcessDevice)
{
    CpuVulkanDevice cpu;
    ASSERT_NE(cpu.physical_device(), VK_NULL_HANDLE);
    auto identity = VulkanVideoDevice::gpu_identity_of(cpu.physical_device());
    EXPECT_TRUE(VulkanVideoDevice::create_for_process(identity).is_error());
    EXPECT_EQ(VulkanVideoDevice::process_device(), nullptr);
    // A failure leaves the way open for another try.
    EXPECT_TRUE(VulkanVideoDevice::create_for_process(identity).is_error());
}
