/*
 * Runs a callable on a newly created thread with a requested stack size and blocks until it
 * finishes, through CreateThread on Windows and pthreads elsewhere. A Job on the caller's stack
 * carries a pointer to the callable and any exception it throws. The thread's entry runs the
 * callable through runJob, and after the join the caller rethrows that exception. The creation
 * function is passed in, so a replacement can make creation fail.
 */
#include "stack_thread.hpp"

#include <exception>
#include <system_error>

namespace qingsun {

namespace {

// Lives on the caller's stack. The body pointer stays valid because the caller waits for the
// thread before returning.
struct Job {
  const std::function<void()>* body;
  std::exception_ptr failure;
};

// Catches everything so that no exception crosses the C-style thread entry. The stored
// exception_ptr is rethrown on the waiting thread.
void runJob(Job* job) {
  try {
    (*job->body)();
  } catch (...) {
    job->failure = std::current_exception();
  }
}

}  // namespace

#ifdef _WIN32

namespace {
DWORD WINAPI entry(LPVOID arg) {
  runJob(static_cast<Job*>(arg));
  return 0;
}
HANDLE createWin32(std::size_t stackSize, ThreadEntry fn, void* arg, int* error) {
  // STACK_SIZE_PARAM_IS_A_RESERVATION makes stackSize the reserved stack size rather than the
  // initially committed one.
  HANDLE handle = CreateThread(nullptr, stackSize, fn, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle) *error = static_cast<int>(GetLastError());
  return handle;
}
}  // namespace

ThreadCreateFn defaultThreadCreate() { return &createWin32; }

void runOnThreadWithStack(std::size_t stackSize, const std::function<void()>& body, ThreadCreateFn create) {
  Job job{&body, nullptr};
  int error = 0;
  HANDLE handle = create(stackSize, &entry, &job, &error);
  if (!handle) throw std::system_error(error, std::system_category(), "cannot create the context thread");
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  // failure is read only after the wait, when the thread has finished writing it.
  if (job.failure) std::rethrow_exception(job.failure);
}

#else

namespace {
void* entry(void* arg) {
  runJob(static_cast<Job*>(arg));
  return nullptr;
}
}  // namespace

ThreadCreateFn defaultThreadCreate() { return &pthread_create; }

void runOnThreadWithStack(std::size_t stackSize, const std::function<void()>& body, ThreadCreateFn create) {
  Job job{&body, nullptr};
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  // Each step runs only while error is still zero, so the first failing code is the one reported.
  if (error == 0) error = pthread_attr_setstacksize(&attributes, stackSize);
  pthread_t thread{};
  if (error == 0) error = create(&thread, &attributes, &entry, &job);
  pthread_attr_destroy(&attributes);
  // pthread functions return the error number instead of setting errno, hence generic_category
  // with that value.
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot create the context thread");
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

#endif

}  // namespace qingsun
