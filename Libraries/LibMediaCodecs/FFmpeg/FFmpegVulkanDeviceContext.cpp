extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include <AK/HashMap.h>
#include <AK/Mutex.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanDeviceContext.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>

namespace Media::FFmpeg {

// The mutex guards the map. Each stored value is the reference that keeps its context alive, and
// it is not dropped again, so callers can go on using the bare pointer they were given.
struct DeviceContexts {
    Mutex mutex;
    HashMap<FFmpegFunctions const*, AVBufferRef*> contexts;
};

static DeviceContexts& device_contexts()
{
    // Allocated once and never deleted, so no destructor at exit can take the map or the mutex
    // away from threads that still run.
    static auto* contexts = new DeviceContexts;
    return *contexts;
}

// FFmpeg submits from several threads to the one queue of each family. The
// context carries the device it was made for.
static void lock_queue(AVHWDeviceContext* context, uint32_t queue_family, uint32_t)
{
    static_cast<VulkanVideoDevice*>(context->user_opaque)->lock_queue_family(queue_family);
}

static void unlock_queue(AVHWDeviceContext* context, uint32_t queue_family, uint32_t)
{
    static_cast<VulkanVideoDevice*>(context->user_opaque)->unlock_queue_family(queue_family);
}

static void describe_device(AVHWDeviceContext& hardware_device, VulkanVideoDevice& device)
{
    auto& context = *static_cast<AVVulkanDeviceContext*>(hardware_device.hwctx);
    context.get_proc_addr = vkGetInstanceProcAddr;
    context.inst = device.instance();
    context.phys_dev = device.physical_device();
    context.act_dev = device.device();
    // A copy of the head; the chain behind it stays the device's.
    context.device_features = device.features();
    // The context stores just this pointer, so the device's extension list must stay in place for
    // as long as the context lives.
    context.enabled_dev_extensions = device.enabled_extensions().data();
    context.nb_enabled_dev_extensions = static_cast<int>(device.enabled_extensions().size());
    for (auto const& family : device.queue_families()) {
        // nb_qf starts at zero in a freshly allocated context. With two families the entries land
        // in qf[0] and qf[1] and nb_qf ends at 2. Each entry offers FFmpeg one queue.
        auto& queue_family = context.qf[context.nb_qf++];
        queue_family.idx = static_cast<int>(family.index);
        queue_family.num = 1;
        queue_family.flags = static_cast<VkQueueFlagBits>(family.flags);
    }
    context.lock_queue = lock_queue;
    context.unlock_queue = unlock_queue;
    // lock_queue and unlock_queue cast this pointer back to the device.
    hardware_device.user_opaque = &device;
}

ErrorOr<AVBufferRef*, DecoderError> device_context_for(FFmpegFunctions const& functions, VulkanVideoDevice& device)
{
    auto& shared = device_contexts();
    MutexLocker locker(shared.mutex);
    // The lookup goes by function table alone; the device counts only in the call that makes the
    // context. The mutex is held through creation, so two threads cannot both make one.
    if (auto existing = shared.contexts.get(&functions); existing.has_value())
        return *existing;

    auto* context = functions.av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_VULKAN);
    if (!context)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Could not allocate an FFmpeg Vulkan device context"sv};
    describe_device(*reinterpret_cast<AVHWDeviceContext*>(context->data), device);

    // A context that fails here is not stored, so the next call starts afresh.
    if (functions.av_hwdevice_ctx_init(context) < 0) {
        functions.av_buffer_unref(&context);
        return DecoderError{DecoderErrorCategory::NotSupported, "FFmpeg could not use the Vulkan device"sv};
    }
    if (shared.contexts.try_set(&functions, context).is_error()) {
        functions.av_buffer_unref(&context);
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    }
    return context;
}

}
