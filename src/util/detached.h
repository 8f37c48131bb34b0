#pragma once
// Detached background work (audit records, token last-used times, webhook firing): runs on a
// process-wide pool of its own so it cannot starve request handling, is never awaited by the
// request that started it, and logs its own failures. Thread-safe.
#include <functional>
#include <memory>

namespace kelvra::detached {

void spawn(std::function<void()> work);

// Counts work that runs elsewhere (such as a transfer on an event loop) as pending for drain()
// until the last copy of the returned token is gone.
std::shared_ptr<void> track();

// Blocks until every task spawned so far, and any they spawned, has finished. For tests and
// for tearing down resources that background work may still use.
void drain();

}  // namespace kelvra::detached
