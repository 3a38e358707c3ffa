/*
 * Moves bus callbacks to the Qt main thread and, when asked, blocks the sender until the callback
 * has run. Dispatch queues the work on the application object, and a waiting sender sleeps on the
 * shared Pending state until its own flag or closed_ is set. Close sets closed_ and wakes them
 * all.
 */
#include "app/entry/BusDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace pw::app {

struct TBusDispatcher::Pending {
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t generation = 0; // bumped by Close, so every waiter wakes
};

std::shared_ptr<TBusDispatcher> TBusDispatcher::Create() {
    std::shared_ptr<TBusDispatcher> d(new TBusDispatcher);
    d->pending_ = std::make_shared<Pending>();
    return d;
}

platform::MessageBus::Dispatcher TBusDispatcher::AsDispatcher() {
    // The bus gets only a weak reference, so a callback arriving after the dispatcher is gone does
    // nothing.
    std::weak_ptr<TBusDispatcher> weak = shared_from_this();
    return [weak](std::function<void()> fn, bool wait) {
        if (auto self = weak.lock()) self->Dispatch(std::move(fn), wait);
    };
}

void TBusDispatcher::Dispatch(std::function<void()> fn, bool wait) {
    if (closed_) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // On the main thread the work runs directly; queueing it and waiting would block the very loop
    // that has to run it.
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    auto self = shared_from_this();
    if (!wait) {
        QMetaObject::invokeMethod(
            app,
            [self, fn = std::move(fn)] {
                // Checked again because Close may have come between queueing and running.
                if (!self->closed_) fn();
            },
            Qt::QueuedConnection);
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto pending = pending_;
    QMetaObject::invokeMethod(
        app,
        [self, pending, done, fn = std::move(fn)] {
            if (!self->closed_) fn();
            std::lock_guard lock(pending->m);
            *done = true;
            pending->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->m);
    pending->cv.wait(lock, [&] { return done->load() || closed_.load(); });
}

void TBusDispatcher::Close() {
    // Setting the flag under the lock keeps a waiter from testing it, missing the wake-up and then
    // sleeping on.
    std::lock_guard lock(pending_->m);
    closed_ = true;
    ++pending_->generation;
    pending_->cv.notify_all();
}

} // namespace pw::app
