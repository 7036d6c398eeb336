// The process's hold on its terminal: the keyboard's termios mode, the cursor shape
// the screen changed, and the signals that stop a run. Started by the first use of the
// terminal screen or keyboard (never by the in-memory ones); from then on every way
// out (return from main, exit_process, SIGINT, SIGTERM, SIGHUP) puts the terminal back.
//
// SIGINT and SIGTERM: the first one is taken as a key press (a stop request that the
// keyboard reports as waiting), so a run stops after its current file; a second one
// ends the process at once with status 128 + signal. SIGHUP ends it at once the same way,
// and so do SIGPIPE (standard output closed) and SIGQUIT.
//
// Job control: a stop (SIGTSTP, SIGTTIN, SIGTTOU) puts the terminal back as the exit
// does, then stops the process. When it is continued in the foreground of its
// terminal, key mode comes back and the screen is asked to draw every cell again.
#pragma once

#include <string_view>

namespace platform {

// Installs the exit function and the signal handlers, and switches a terminal on
// standard input to reading one key at a time without echo. Runs once; later calls
// do nothing.
void start_terminal_session();

// True when standard input is a terminal that the session switched to key mode (it
// stays true while the process is stopped or continued in the background).
bool keys_from_terminal();

// The screen's work to do at exit before the modes are put back (drawing what is not
// yet shown, ending the current text line).
void set_exit_flush(void (*flush)());

// Keeps text as a line for standard error at exit, written once the terminal is put
// back, below whatever the screen drew. False when no session has started (nothing draws
// on the terminal, so the line can go at once).
bool keep_exit_line(std::string_view text);

// The screen's drawing of what is not yet shown, run by redraw_if_continued.
void set_redraw(void (*draw)());
// True when the process was continued in the foreground and the screen has not yet
// drawn every cell again; take_repaint_request takes the request (false: none).
bool repaint_requested();
bool take_repaint_request();
// Draws the screen again at once when it was asked to; for waits that are woken by
// the continue but do not draw by themselves (the wait for a key).
void redraw_if_continued();

// Tells the session that the cursor's shape or visibility was changed, so the exit
// puts the terminal's default cursor back.
void note_cursor_changed();
// Tells the session that colours were drawn, so the exit puts the default ones back.
void note_colours_used();

// A stop request from SIGINT or SIGTERM that the keyboard has not yet taken.
bool stop_requested();
// Takes the stop request; gives false when there was none.
bool take_stop_request();

}  // namespace platform
