/*
 * Checks how a Vulkan device is judged fit for video decoding, with hand-built property structures
 * standing for the device. The helpers build extension lists and queue families, and
 * video_capable_device joins them into a device that passes. The first test spoils that device in
 * one way per row and compares the reported text. The others pin down which extensions get enabled
 * and in what order, which queue families are chosen, and how extension names are compared.
 */
#include <LibMediaCodecs/Vulkan/VulkanVideoRequirements.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string.h>

using namespace Media;

namespace {

constexpr VkQueueFlags decode = VK_QUEUE_VIDEO_DECODE_BIT_KHR;
constexpr VkQueueFlags compute = VK_QUEUE_COMPUTE_BIT;
constexpr VkQueueFlags transfer = VK_QUEUE_TRANSFER_BIT;
constexpr VkQueueFlags graphics = VK_QUEUE_GRAPHICS_BIT;

VkExtensionProperties extension(char const* name)
{
    // The braces zero the whole name array, and at most VK_MAX_EXTENSION_NAME_SIZE - 1 bytes are
    // copied into it, so the last byte stays zero and even an overlong name ends properly.
    VkExtensionProperties properties{};
    strncpy(properties.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE - 1);
    return properties;
}

Vector<VkExtensionProperties> extensions(std::initializer_list<char const*> names)
{
    Vector<VkExtensionProperties> list;
    for (auto const* name : names)
        list.append(extension(name));
    return list;
}

// The position in the list is the family index that the choice tests expect, so the order of the
// pairs matters. Timestamp bits and transfer granularity stay zero.
Vector<VkQueueFamilyProperties> families(std::initializer_list<std::pair<VkQueueFlags, u32>> flags_and_counts)
{
    Vector<VkQueueFamilyProperties> list;
    for (auto [flags, count] : flags_and_counts)
        list.append({flags, count, 0, {}});
    return list;
}

// The extensions keep the order of required_video_decode_extensions, which is what lets a case
// drop a particular one by its index.
VulkanVideoDeviceProperties video_capable_device()
{
    VulkanVideoDeviceProperties properties;
    properties.api_version = VK_MAKE_API_VERSION(0, 1, 3, 260);
    // extension() copies up to a null byte, so these names must be backed by null-terminated text
    // although they are held as views.
    for (auto name : required_video_decode_extensions)
        properties.extensions.append(extension(name.characters_without_null_termination()));
    properties.timeline_semaphore = true;
    properties.synchronization2 = true;
    properties.queue_families = families({{graphics | compute | transfer, 1}, {decode | transfer, 1}});
    return properties;
}

// Gives success a text of its own, so that passing and failing devices fit the same column of the
// table.
std::string requirement_error(VulkanVideoDeviceProperties const& properties)
{
    auto result = check_video_decode_requirements(properties);
    if (!result.is_error())
        return "usable";
    auto text = result.error().string_literal();
    return {text.characters_without_null_termination(), text.length()};
}

}

TEST(VulkanVideoRequirements, FirstUnmetRequirementIsReported)
{
    struct Case {
        char const* name;
        // The lambdas capture nothing, so they convert to a plain function pointer; for the
        // generic ones this type also settles what auto is.
        void (*change)(VulkanVideoDeviceProperties&);
        char const* expected;
    };
    // The second row breaks three things at once and must still report the version: 1.2.999 is
    // older than 1.3, because the minor number outranks the patch. Going by the list in the next
    // test, index 4 is the DRM modifier extension and index 0 the video queue. The last row has a
    // graphics family without the transfer bit: Vulkan implies transfer there, but the check wants
    // the bit stated.
    Case const cases[] = {
        {"all met", [](auto&) {}, "usable"},
        {"Vulkan 1.2, before anything else", [](auto& device) {
             device.api_version = VK_MAKE_API_VERSION(0, 1, 2, 999);
             device.extensions.clear();
             device.synchronization2 = false; },
            "The GPU's Vulkan is older than 1.3"},
        {"no DRM format modifiers", [](auto& device) { device.extensions.remove(4); }, "The GPU cannot decode video into images that export as dma-bufs"},
        {"no video queue", [](auto& device) { device.extensions.remove(0); }, "The GPU cannot decode video into images that export as dma-bufs"},
        {"no synchronization2", [](auto& device) { device.synchronization2 = false; }, "The Vulkan device lacks timeline semaphores or synchronization2"},
        {"no timeline semaphores", [](auto& device) { device.timeline_semaphore = false; }, "The Vulkan device lacks timeline semaphores or synchronization2"},
        {"decode family without queues", [](auto& device) { device.queue_families[1].queueCount = 0; }, "The Vulkan device lacks a decode, compute or transfer queue"},
        {"transfer only implied by graphics", [](auto& device) { device.queue_families = families({{graphics | compute, 1}, {decode, 1}}); },
            "The Vulkan device lacks a decode, compute or transfer queue"},
    };
    for (auto const& test_case : cases) {
        // Built anew for each row, since the changes remove extensions and clear flags for good.
        auto device = video_capable_device();
        test_case.change(device);
        EXPECT_EQ(requirement_error(device), test_case.expected) << test_case.name;
    }
}

TEST(VulkanVideoRequirements, OptionalExtensionsFollowTheRequiredOnesInFixedOrder)
{
    // Offered in another order than the expected one and with an unknown name at the end, so a
    // plain filter of this list would fail. The required five are not offered, yet the results
    // below start with them.
    auto offered = extensions({"VK_KHR_video_maintenance2", "VK_KHR_video_decode_av1", "VK_KHR_video_decode_h264", "VK_KHR_video_maintenance1", "VK_KHR_external_semaphore_fd", "VK_KHR_something_else"});

    // Comparing the returned pointers would compare addresses, so the names are copied into
    // strings first.
    auto names = [](Vector<char const*> const& list) {
        std::vector<std::string> result;
        for (auto const* name : list)
            result.push_back(name);
        return result;
    };
    std::vector<std::string> required{"VK_KHR_video_queue", "VK_KHR_video_decode_queue", "VK_KHR_external_memory_fd", "VK_EXT_external_memory_dma_buf", "VK_EXT_image_drm_format_modifier"};

    auto with_both = required;
    with_both.insert(with_both.end(), {"VK_KHR_external_semaphore_fd", "VK_KHR_video_decode_h264", "VK_KHR_video_decode_av1", "VK_KHR_video_maintenance1", "VK_KHR_video_maintenance2"});
    EXPECT_EQ(names(video_decode_extensions_to_enable(offered, true, true)), with_both);

    // Listed but with its feature off: left out, and the device still works.
    auto without_maintenance = required;
    without_maintenance.insert(without_maintenance.end(), {"VK_KHR_external_semaphore_fd", "VK_KHR_video_decode_h264", "VK_KHR_video_decode_av1"});
    EXPECT_EQ(names(video_decode_extensions_to_enable(offered, false, false)), without_maintenance);

    // A feature reported without the extension listed enables nothing.
    EXPECT_EQ(names(video_decode_extensions_to_enable({}, true, true)), required);
}

TEST(VulkanVideoRequirements, QueueFamiliesAreTheLowestOfEachRoleListedOnce)
{
    struct Case {
        char const* name;
        Vector<VkQueueFamilyProperties> properties;
        // Family indices in the order decode, compute, transfer.
        VulkanVideoQueueFamilyChoice choice;
        // Follows the order of the roles, not of the indices: the choice {1, 0, 0} lists family 1
        // and then family 0, once.
        Vector<VulkanQueueFamily> distinct;
    };
    // In the last row family 0 could do everything but has no queues, so it is passed over. Decode
    // then falls to family 3, compute to 2 and transfer to 1.
    Case const cases[] = {
        {"one family does everything",
            families({{decode | compute | transfer, 1}, {graphics, 1}}),
            {0, 0, 0},
            {{0, decode | compute | transfer}}},
        {"decode apart from compute and transfer",
            families({{graphics | compute | transfer, 1}, {decode, 1}}),
            {1, 0, 0},
            {{1, decode}, {0, graphics | compute | transfer}}},
        {"three families, empty ones skipped",
            families({{decode | compute | transfer, 0}, {transfer, 2}, {compute, 1}, {decode, 1}}),
            {3, 2, 1},
            {{3, decode}, {2, compute}, {1, transfer}}},
    };
    for (auto const& test_case : cases) {
        auto choice = choose_video_queue_families(test_case.properties);
        // Must stop the test here, because the lines below dereference the choice.
        ASSERT_TRUE(choice.has_value()) << test_case.name;
        EXPECT_EQ(*choice, test_case.choice) << test_case.name;
        EXPECT_EQ(distinct_video_queue_families(*choice, test_case.properties), test_case.distinct) << test_case.name;
    }
    // Compute and transfer could be served by family 0, but without a decode family there is no
    // choice at all.
    EXPECT_FALSE(choose_video_queue_families(families({{graphics | compute | transfer, 1}})).has_value());
}

TEST(VulkanVideoRequirements, ExtensionNamesCompareWhole)
{
    // One listed name is a character longer than the first name looked up and the other is
    // shorter, so matching by prefix in either direction would find it.
    auto listed = extensions({"VK_KHR_video_decode_av1x", "VK_KHR_video_decode"});
    EXPECT_FALSE(lists_extension(listed, "VK_KHR_video_decode_av1"sv));
    EXPECT_TRUE(lists_extension(listed, "VK_KHR_video_decode"sv));
    EXPECT_FALSE(lists_extension({}, "VK_KHR_video_decode"sv));
}
