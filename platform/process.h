// Ending the process. Every way out goes through here so that the terminal is put
// back as it was and open files are flushed.
#pragma once

namespace platform {

// Registers a function to run on every exit through exit_process (and on a normal
// return from main). Functions run in reverse order of registration.
void at_process_exit(void (*fn)());

// The process's id, as the system shows it (for the run log's lines).
int process_id();

// Runs the registered functions, flushes open streams and ends the process.
[[noreturn]] void exit_process(int status);

}  // namespace platform
