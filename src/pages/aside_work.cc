/*
 * Runs a callable on a worker thread, carries any exception back through post_, and there clears
 * busy_ and calls the follow-up.
 */
#include "pages/aside_work.h"

#include <utility>

namespace nivar {

AsideWork::AsideWork(PostFn post) : post_(std::move(post)) {}

AsideWork::~AsideWork() {
  if (thread_.joinable()) thread_.join();
}

bool AsideWork::Run(std::function<void()> work, std::function<void(std::exception_ptr)> then) {
  if (busy_) return false;
  // The thread of the work before has posted its `then` as its last act.
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  thread_ = std::thread([this, alive = std::weak_ptr<char>(alive_), work = std::move(work),
                         then = std::move(then)]() mutable {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    post_([this, alive = std::move(alive), failure, then = std::move(then)] {
      // Checked before any member is touched, since `this` may be gone by now.
      if (alive.expired()) return;
      // Cleared before the call, or a Run made inside `then` would be refused.
      busy_ = false;
      then(failure);
    });
  });
  return true;
}

}  // namespace nivar
