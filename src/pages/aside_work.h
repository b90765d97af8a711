#pragma once
/// One piece of link work at a time off the UI thread, for a button whose
/// exchange takes seconds on a 115200-baud line (the plant page's Save
/// Config., its plant-file export and import, an erase). The work runs on a
/// thread of its own and touches no widget; what follows it runs on the UI
/// thread through the owner's post (Page::Post, or Ui::Post with the
/// owner's Lifetime), so it never reaches an owner that is gone. Used by
/// Page1 and CreateEraserWin, which disable their buttons while busy().

#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace nivar {

class AsideWork {
 public:
  /// Queues work on the UI thread on behalf of the owner; false when the
  /// window is gone (the work is then dropped).
  using PostFn = std::function<bool(std::function<void()>)>;

  explicit AsideWork(PostFn post);
  /// Waits out the work under way (the exchange on the line ends first);
  /// what would have followed it is dropped with the owner.
  ~AsideWork();
  AsideWork(const AsideWork&) = delete;
  AsideWork& operator=(const AsideWork&) = delete;

  /// UI thread. Runs `work` on a thread of its own, then `then` on the UI
  /// thread with what `work` threw (null when it returned). Runs nothing and
  /// returns false while earlier work is under way; `then` may start the
  /// next work.
  bool Run(std::function<void()> work, std::function<void(std::exception_ptr)> then);
  /// UI thread: from Run until its `then` has begun.
  bool busy() const { return busy_; }

 private:
  const PostFn post_;
  bool busy_ = false;
  // What the work posts is dropped once this is gone, even where the owner's
  // post would still run it (an owner that runs posted work while it takes
  // its members down, as a page timer's shutdown does).
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::thread thread_;
};

}  // namespace nivar
