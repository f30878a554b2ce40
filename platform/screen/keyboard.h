// The keyboard: a queue of PC key codes. An extended key (function, arrow and
// page keys) is two codes, 0 and then its scan code (F1 = 0, 59).
#pragma once
#include <cstdint>
#include <initializer_list>

namespace pc {

// Codes of the keys the programs name. A plain key is its character's code;
// Ctrl+letter is 1-26.
constexpr int kKeyBackspace = 8;
constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
constexpr int ctrl_key(char letter) { return letter - 'a' + 1; }
// The second code of an extended key (the first is 0).
constexpr int kKeyF1 = 59;  // F1-F10 are 59-68
constexpr int kKeyF2 = 60;
constexpr int kKeyF3 = 61;
constexpr int kKeyHome = 71;
constexpr int kKeyUp = 72;
constexpr int kKeyPgUp = 73;
constexpr int kKeyLeft = 75;
constexpr int kKeyRight = 77;
constexpr int kKeyEnd = 79;
constexpr int kKeyDown = 80;
constexpr int kKeyPgDn = 81;
constexpr int kKeyIns = 82;
constexpr int kKeyDel = 83;

// True when a code is waiting; does not consume it and makes no system call.
bool key_waiting();
// Blocking reads of one code. read_key_echo() also writes the character at
// the text position, as the screen library does (not for a leading 0).
int read_key();
int read_key_echo();
// One whole key, for the waits that take any key ("Press any key to
// continue..."): both codes of an extended key are taken, so that the second
// code does not reach the next screen as a command. Answers the last code.
int wait_key();
// Waits until a code is waiting or `timeout_ns` has passed, without taking
// the code and without calling the key wait hook; answers key_waiting().
bool await_key(uint64_t timeout_ns);

// Producer side: the terminal's key reader, or a test script.
void push_key(int code);
// Codes that make one whole key, or a key and its answer: queued in one
// step, so that no code from elsewhere comes between them.
void push_keys(std::initializer_list<int> codes);
void push_keys(const int* codes, int count);
void push_text(const char* text);  // each character as its code
void keyboard_clear();

// Tests: called instead of blocking when a read finds the queue empty
// (typically throws to end the screen under test). nullptr blocks.
using EmptyQueueHandler = void (*)();
void set_empty_queue_handler(EmptyQueueHandler handler);

// Work to do while a blocking read waits: when the queue is empty the read
// calls the hook instead of sleeping, again and again for as long as it
// answers true (it should come back soon once a key is waiting, and after a
// short while in any case). Answering false lets the read sleep as usual.
// The readout keeps its polling sampler running here. nullptr: none.
using KeyWaitHook = bool (*)();
void set_key_wait_hook(KeyWaitHook hook);

}  // namespace pc
