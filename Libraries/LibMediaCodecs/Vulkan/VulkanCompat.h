/*
 * Lets the Vulkan code compile against headers of different ages. Each block tests an extension's
 * own macro and then defines it, and the codec enums have a second guard because they come from
 * separate video headers. These are declarations only: whether a device supports an extension
 * still has to be asked at run time.
 */
#pragma once

// Vulkan definitions that older installed headers lack: AV1 and VP9 video
// decoding and the two video-maintenance extensions. Each block is used only
// when the installed headers do not define it, so newer headers win. Values
// are those of the published Vulkan registry.

#include <vulkan/vulkan.h>

#ifndef VK_KHR_video_decode_av1

#    ifndef VULKAN_VIDEO_CODEC_AV1STD_H_
// The codec header can be installed where vulkan.h lacks the extension, and defining its enums a
// second time would not compile; hence the inner guard.
typedef enum StdVideoAV1Profile {
    STD_VIDEO_AV1_PROFILE_MAIN = 0,
    STD_VIDEO_AV1_PROFILE_HIGH = 1,
    STD_VIDEO_AV1_PROFILE_PROFESSIONAL = 2,
    STD_VIDEO_AV1_PROFILE_INVALID = 0x7FFFFFFF,
} StdVideoAV1Profile;

// Only the lowest and highest levels are named, but the values between them are levels too. Major
// numbers 2 to 7 have four levels each, so 7.3 is 5 * 4 + 3 = 23.
typedef enum StdVideoAV1Level {
    STD_VIDEO_AV1_LEVEL_2_0 = 0,
    STD_VIDEO_AV1_LEVEL_7_3 = 23,
    STD_VIDEO_AV1_LEVEL_INVALID = 0x7FFFFFFF,
} StdVideoAV1Level;
#    endif

#    define VK_KHR_video_decode_av1 1
#    define VK_KHR_VIDEO_DECODE_AV1_EXTENSION_NAME "VK_KHR_video_decode_av1"

// An enum that vulkan.h has already defined cannot gain members, so each value is cast to the
// enum's type and named as a constant.
constexpr VkStructureType VK_STRUCTURE_TYPE_VIDEO_DECODE_AV1_CAPABILITIES_KHR = static_cast<VkStructureType>(1000512000);
constexpr VkStructureType VK_STRUCTURE_TYPE_VIDEO_DECODE_AV1_PROFILE_INFO_KHR = static_cast<VkStructureType>(1000512003);
constexpr VkVideoCodecOperationFlagBitsKHR VK_VIDEO_CODEC_OPERATION_DECODE_AV1_BIT_KHR = static_cast<VkVideoCodecOperationFlagBitsKHR>(0x00000004);

// Drivers recognise a chained struct by sType and then read it by layout, so the order and types
// of the fields must stay as they are.
typedef struct VkVideoDecodeAV1ProfileInfoKHR {
    VkStructureType sType;
    void const* pNext;
    StdVideoAV1Profile stdProfile;
    VkBool32 filmGrainSupport;
} VkVideoDecodeAV1ProfileInfoKHR;

// pNext is not const here, unlike in the profile info, because the driver writes into this struct
// when capabilities are queried.
typedef struct VkVideoDecodeAV1CapabilitiesKHR {
    VkStructureType sType;
    void* pNext;
    StdVideoAV1Level maxLevel;
} VkVideoDecodeAV1CapabilitiesKHR;

#endif

#ifndef VK_KHR_video_decode_vp9

#    ifndef VULKAN_VIDEO_CODEC_VP9STD_H_
typedef enum StdVideoVP9Profile {
    STD_VIDEO_VP9_PROFILE_0 = 0,
    STD_VIDEO_VP9_PROFILE_1 = 1,
    STD_VIDEO_VP9_PROFILE_2 = 2,
    STD_VIDEO_VP9_PROFILE_3 = 3,
    STD_VIDEO_VP9_PROFILE_INVALID = 0x7FFFFFFF,
} StdVideoVP9Profile;

// As for AV1, only the two ends are named; a device may report a value between 0 and 13.
typedef enum StdVideoVP9Level {
    STD_VIDEO_VP9_LEVEL_1_0 = 0,
    STD_VIDEO_VP9_LEVEL_6_2 = 13,
    STD_VIDEO_VP9_LEVEL_INVALID = 0x7FFFFFFF,
} StdVideoVP9Level;
#    endif

#    define VK_KHR_video_decode_vp9 1
#    define VK_KHR_VIDEO_DECODE_VP9_EXTENSION_NAME "VK_KHR_video_decode_vp9"

constexpr VkStructureType VK_STRUCTURE_TYPE_VIDEO_DECODE_VP9_CAPABILITIES_KHR = static_cast<VkStructureType>(1000514000);
constexpr VkStructureType VK_STRUCTURE_TYPE_VIDEO_DECODE_VP9_PROFILE_INFO_KHR = static_cast<VkStructureType>(1000514002);
constexpr VkVideoCodecOperationFlagBitsKHR VK_VIDEO_CODEC_OPERATION_DECODE_VP9_BIT_KHR = static_cast<VkVideoCodecOperationFlagBitsKHR>(0x00000008);

typedef struct VkVideoDecodeVP9ProfileInfoKHR {
    VkStructureType sType;
    void const* pNext;
    StdVideoVP9Profile stdProfile;
} VkVideoDecodeVP9ProfileInfoKHR;

typedef struct VkVideoDecodeVP9CapabilitiesKHR {
    VkStructureType sType;
    void* pNext;
    StdVideoVP9Level maxLevel;
} VkVideoDecodeVP9CapabilitiesKHR;

#endif

#ifndef VK_KHR_video_maintenance1

#    define VK_KHR_video_maintenance1 1
#    define VK_KHR_VIDEO_MAINTENANCE_1_EXTENSION_NAME "VK_KHR_video_maintenance1"

constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VIDEO_MAINTENANCE_1_FEATURES_KHR = static_cast<VkStructureType>(1000515000);

// Serves in both directions: the driver fills in the flag when features are queried, and reads it
// when chained into device creation.
typedef struct VkPhysicalDeviceVideoMaintenance1FeaturesKHR {
    VkStructureType sType;
    void* pNext;
    VkBool32 videoMaintenance1;
} VkPhysicalDeviceVideoMaintenance1FeaturesKHR;

#endif

#ifndef VK_KHR_video_maintenance2

#    define VK_KHR_video_maintenance2 1
#    define VK_KHR_VIDEO_MAINTENANCE_2_EXTENSION_NAME "VK_KHR_video_maintenance2"

constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VIDEO_MAINTENANCE_2_FEATURES_KHR = static_cast<VkStructureType>(1000586000);

// Guarded apart from the first maintenance extension, since headers may define that one and not
// this one.
typedef struct VkPhysicalDeviceVideoMaintenance2FeaturesKHR {
    VkStructureType sType;
    void* pNext;
    VkBool32 videoMaintenance2;
} VkPhysicalDeviceVideoMaintenance2FeaturesKHR;

#endif
