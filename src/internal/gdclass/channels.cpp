// The task behind an instance's channel members and the emission it defers to the main thread.
#include "internal/gdclass/channels.h"

#include "internal/base/abort.h"
#include "internal/gdextension/engine_calls.h"
#include "variant/Callable/Callable.h"

namespace gd::gdclass::detail {

ChannelTask::ChannelTask(std::uint64_t object_id, std::shared_ptr<ChannelHub> hub,
                         std::vector<Entry> entries)
    : object_id_(object_id), hub_(std::move(hub)), entries_(std::move(entries)) {
    thread_ = std::thread([this] { Run(); });
}

ChannelTask::~ChannelTask() {
    {
        std::lock_guard lock(hub_->mutex);
        for (const Entry& entry : entries_) {
            entry.port->Close();
        }
        hub_->closed = true;
    }
    hub_->changed.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ChannelTask::Run() {
    std::unique_lock lock(hub_->mutex);
    while (true) {
        const Entry* ready = nullptr;
        hub_->changed.wait(lock, [&] {
            for (const Entry& entry : entries_) {
                if (entry.port->Pending()) {
                    ready = &entry;
                    return true;
                }
            }
            return hub_->closed;
        });
        if (ready == nullptr) {
            return; // closed, and a closed channel has nothing to emit
        }
        Emission values = ready->port->Take();
        const gd::Signal::Handle signal = ready->signal;
        lock.unlock();
        // Only the object's id travels: the task must not keep the object alive, and the
        // emission finds out on the main thread whether the object is still there.
        try {
            gd::Callable::Defer(gd::Callable::New(
                [id = object_id_, values = std::move(values), signal] {
                    if (gd::gdextension::calls::ObjectFromID(id) == nullptr) {
                        gd::Fail("manageSignals: object freed");
                    }
                    const std::vector<gd::Any> arguments = values();
                    gd::Signal::FromHandle(signal).Emit(arguments);
                },
                "channel signal emission"));
        } catch (...) {
            // Out of memory for the queue: this value is lost, the task goes on.
        }
        lock.lock();
        // The sender goes on only now, so what one sender sends is queued in its order.
        ready->port->Finish();
    }
}

} // namespace gd::gdclass::detail
