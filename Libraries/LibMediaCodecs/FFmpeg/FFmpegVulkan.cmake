# Decoding through Vulkan needs an FFmpeg whose Vulkan device context takes
# the device's queue families with their locks, and whose frames carry their
# own locks, queue families and image formats. Older FFmpeg builds (such as
# libavcodec 59) lack them; the decoder then reports every codec unsupported.
include(CheckCXXSourceCompiles)

pkg_check_modules(FFMPEG_FOR_VULKAN_DECODING IMPORTED_TARGET libavcodec libavutil)

set(TARNWICK_FFMPEG_VULKAN_DECODING OFF)
if (FFMPEG_FOR_VULKAN_DECODING_FOUND)
    set(CMAKE_REQUIRED_INCLUDES ${FFMPEG_FOR_VULKAN_DECODING_INCLUDE_DIRS} ${Vulkan_INCLUDE_DIRS})
    set(CMAKE_REQUIRED_LIBRARIES ${FFMPEG_FOR_VULKAN_DECODING_LINK_LIBRARIES} Vulkan::Vulkan)
    check_cxx_source_compiles([=[
        extern "C" {
        #include <libavcodec/avcodec.h>
        #include <libavutil/hwcontext.h>
        #include <libavutil/hwcontext_vulkan.h>
        }
        int main()
        {
            AVVulkanDeviceContext device {};
            device.qf[0].idx = 0;
            device.nb_qf = 1;
            device.lock_queue = nullptr;
            AVVulkanFramesContext frames {};
            frames.lock_frame = nullptr;
            frames.format[0] = VK_FORMAT_UNDEFINED;
            frames.img_flags = 0;
            AVVkFrame frame {};
            frame.queue_family[0] = 0;
            return avcodec_get_hw_config(avcodec_find_decoder_by_name("vp9"), 0) != nullptr;
        }
    ]=] TARNWICK_FFMPEG_HAS_VULKAN_DECODING)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_LIBRARIES)
    set(TARNWICK_FFMPEG_VULKAN_DECODING ${TARNWICK_FFMPEG_HAS_VULKAN_DECODING})
endif()

# The second build configuration (Build-gpu/) is the one that decodes through
# Vulkan, so there it is an error when the FFmpeg it was given cannot.
option(TARNWICK_REQUIRE_FFMPEG_VULKAN_DECODING "Stop unless the linked FFmpeg decodes through Vulkan" OFF)
if (TARNWICK_REQUIRE_FFMPEG_VULKAN_DECODING AND NOT TARNWICK_FFMPEG_VULKAN_DECODING)
    message(FATAL_ERROR "Vulkan video decoding through FFmpeg: off, but this build requires it")
endif()
# The tests of the FFmpeg-bound half are built where it is.
set(TARNWICK_FFMPEG_VULKAN_DECODING ${TARNWICK_FFMPEG_VULKAN_DECODING} CACHE INTERNAL "Whether the linked FFmpeg decodes through Vulkan")

if (TARNWICK_FFMPEG_VULKAN_DECODING)
    # The FFmpeg-bound sources call FFmpeg through the function tables of
    # FFmpegFunctions and SystemFFmpeg, and the frame export defines the
    # callbacks of FFmpegVulkanCallbacks.h.
    message(STATUS "Vulkan video decoding through FFmpeg: on")
    file(GLOB FFMPEG_VULKAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/FFmpegVulkan*.cpp)
    list(REMOVE_ITEM FFMPEG_VULKAN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/FFmpegVulkanVideoDecoderUnavailable.cpp)
    target_sources(LibMediaCodecs PRIVATE ${FFMPEG_VULKAN_SOURCES})
    target_link_libraries(LibMediaCodecs PUBLIC PkgConfig::FFMPEG_FOR_VULKAN_DECODING LibPlatformFeatures)
else()
    message(STATUS "Vulkan video decoding through FFmpeg: off (the linked FFmpeg cannot decode through Vulkan)")
    target_sources(LibMediaCodecs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FFmpegVulkanVideoDecoderUnavailable.cpp)
endif()
