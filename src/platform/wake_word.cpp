#include "platform/wake_word.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin {

namespace {

long Futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value) {
  // The futex is private to the process: the kernel need not map the page
  // to a shared key.
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op | FUTEX_PRIVATE_FLAG, value, nullptr,
                   nullptr, 0);
}

}  // namespace

void WakeWord::SleepWhile(std::uint32_t seen) {
  // EAGAIN (the word moved), EINTR and spurious wakes all mean: look again.
  Futex(word_, FUTEX_WAIT, seen);
}

void WakeWord::BumpAndWakeAll() {
  word_.fetch_add(1, std::memory_order_seq_cst);
  Futex(word_, FUTEX_WAKE, INT_MAX);
}

}  // namespace tavrin
