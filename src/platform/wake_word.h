// A word that threads sleep on until another thread bumps it: the kernel's
// futex, with nothing of the spin and yield loop that std::atomic::wait
// puts in front of it. The sleeper loads the word, checks its condition,
// and sleeps only while the word is still what it loaded; a bump after the
// load (the condition may have changed) wakes it or keeps it from sleeping.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrin {

class WakeWord {
 public:
  WakeWord() = default;
  WakeWord(const WakeWord&) = delete;
  WakeWord& operator=(const WakeWord&) = delete;

  std::uint32_t Load() const { return word_.load(std::memory_order_seq_cst); }
  // Sleeps while the word is `seen`; may return early (a signal, a bump of
  // another waiter): callers check their condition again.
  void SleepWhile(std::uint32_t seen);
  // Moves the word on and wakes every thread asleep on it.
  void BumpAndWakeAll();

 private:
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  std::atomic<std::uint32_t> word_{0};
};

}  // namespace tavrin
