#pragma once
// Runs a piece of work on a fresh thread with a stack of a chosen size and waits for it.
// (std::thread cannot set the stack size.)
#include <cstddef>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace qingsun {

#ifdef _WIN32
using ThreadEntry = DWORD(WINAPI*)(LPVOID);
using ThreadCreateFn = HANDLE (*)(std::size_t stackSize, ThreadEntry entry, void* arg, int* error);
#else
// Same shape as pthread_create, so that tests can put a failing one in its place.
using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
#endif

ThreadCreateFn defaultThreadCreate();

inline constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;

// Runs `body` on a new thread whose stack is `stackSize` bytes and joins it. An exception thrown by
// `body` is rethrown here. Throws std::system_error when the thread cannot be created.
void runOnThreadWithStack(std::size_t stackSize, const std::function<void()>& body,
                          ThreadCreateFn create = defaultThreadCreate());

}  // namespace qingsun
