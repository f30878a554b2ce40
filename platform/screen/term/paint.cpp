// Snapshots drawn through ncurses (wide-character API). Only the cells that
// changed since the last frame are handed to curses, which in turn sends the
// terminal only what differs from what it shows.
#define NCURSES_WIDECHAR 1
#include "platform/screen/term/paint.h"

#include <ncursesw/ncurses.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/screen/term/render.h"

namespace pc::term {

struct Painter {
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  bool owns_files = false;
  RenderStyle style;
  bool colours = false;
  short pairs[16][8] = {};
  int next_pair = 1;
  ScreenSnapshot last;
  bool have_last = false;
  TermCursor cursor{};
  bool cursor_known = false;
  bool too_small = false;
  bool resize_asked = false;
  int small_rows = 0, small_cols = 0;
  bool suspended = false;
  char restore[160] = {};
  std::vector<TermDraw> draws;
};

namespace {

void append_cap(char* buf, size_t size, const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  size_t used = std::strlen(buf);
  if (used + std::strlen(s) < size) std::strcat(buf, s);
}

// Pairs are made on first use: a screen uses a handful of the 128
// combinations, and an 8-colour terminal may offer only 64 pairs.
short pair_for(Painter* p, int fg, int bg) {
  short& pair = p->pairs[fg][bg];
  if (pair == 0 && p->next_pair < COLOR_PAIRS) {
    init_pair(static_cast<short>(p->next_pair), static_cast<short>(fg), static_cast<short>(bg));
    pair = static_cast<short>(p->next_pair++);
  }
  return pair;
}

void put(Painter* p, const TermDraw& d) {
  attr_t attrs = d.cell.bold ? A_BOLD : A_NORMAL;
  short pair = 0;
  if (p->colours) {
    pair = pair_for(p, d.cell.fg, d.cell.bg);
  } else {
    // Monochrome: bright as bold, any background as reverse video.
    if (d.cell.fg >= 8) attrs |= A_BOLD;
    if (d.cell.bg != 0) attrs |= A_REVERSE;
  }
  wchar_t text[2] = {static_cast<wchar_t>(d.cell.glyph), 0};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  // Does not move the cursor, so the bottom-right cell needs no care.
  mvwadd_wchnstr(stdscr, d.row, d.col, &cc, 1);
}

// Asks the terminal to grow to 80x25 (xterm's window operation "resize to
// rows;columns", which xterm, VTE and others honour and tmux ignores). Never
// smaller than it is: a wider or taller terminal keeps its size.
void ask_to_grow(Painter* p) {
  char request[32];
  std::snprintf(request, sizeof request, "\033[8;%d;%dt", LINES > kScreenRows ? LINES : kScreenRows,
                COLS > kMaxColumns ? COLS : kMaxColumns);
  std::fputs(request, p->out);
  std::fflush(p->out);
}

void show_too_small(Painter* p) {
  if (p->too_small && p->small_rows == LINES && p->small_cols == COLS) return;
  // Once per terminal: a person who then makes it smaller is not overruled.
  if (!p->resize_asked) {
    p->resize_asked = true;
    ask_to_grow(p);
  }
  p->too_small = true;
  p->small_rows = LINES;
  p->small_cols = COLS;
  p->have_last = false;
  p->cursor_known = false;
  char size[80];
  std::snprintf(size, sizeof size, "Terminal too small: %dx%d needed, now %dx%d", kMaxColumns, kScreenRows,
                COLS, LINES);
  const char* const lines[] = {size, "", kGrowHint1, kGrowHint2};
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  // Each line wrapped over the rows there are, so that even a narrow
  // terminal shows it.
  int row = 0;
  for (const char* text : lines) {
    int len = static_cast<int>(std::strlen(text));
    if (len == 0) ++row;
    for (int at = 0; at < len && row < LINES && COLS > 0; ++row, at += COLS)
      mvwaddnstr(stdscr, row, 0, text + at, COLS);
  }
  curs_set(0);
  leaveok(stdscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
}

Painter* make(FILE* out, FILE* in, const char* type, bool owns) {
  SCREEN* screen = newterm(type, out, in);
  if (screen == nullptr) return nullptr;
  auto* p = new Painter;
  p->screen = screen;
  p->out = out;
  p->in = in;
  p->owns_files = owns;
  set_term(screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // keys are decoded from the raw bytes
  intrflush(stdscr, FALSE);
  typeahead(-1);
  scrollok(stdscr, FALSE);
  p->colours = has_colors();
  if (p->colours) {
    start_color();
    // Pair 0 is the terminal's own colours: curses returns to it after every
    // update, and that costs fewer bytes than a colour pair of our own.
    use_default_colors();
  }
  p->style.sixteen_colours = p->colours && COLORS >= 16;
  // ncursesw encodes wide characters by the process's LC_CTYPE.
  const char* codeset = nl_langinfo(CODESET);
  p->style.utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  append_cap(p->restore, sizeof p->restore, "sgr0");
  append_cap(p->restore, sizeof p->restore, "cnorm");
  append_cap(p->restore, sizeof p->restore, "rmcup");
  return p;
}

}  // namespace

Painter* painter_open(FILE* out, FILE* in, const char* type) {
  use_tioctl(TRUE);  // the window's size, not LINES/COLUMNS of the environment
  return make(out, in, type, false);
}

Painter* painter_open_counting(const char* type) {
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  if (out == nullptr || in == nullptr) {
    if (out) std::fclose(out);
    if (in) std::fclose(in);
    return nullptr;
  }
  Painter* p = make(out, in, type, true);
  if (p == nullptr) {
    std::fclose(out);
    std::fclose(in);
    return nullptr;
  }
  resizeterm(kScreenRows, kMaxColumns);
  return p;
}

uint64_t painter_bytes(Painter* p) {
  std::fflush(p->out);
  struct stat st;
  if (fstat(fileno(p->out), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void painter_close(Painter* p) {
  if (p == nullptr) return;
  set_term(p->screen);
  if (!p->suspended) endwin();
  delscreen(p->screen);
  if (p->owns_files) {
    std::fclose(p->out);
    std::fclose(p->in);
  }
  delete p;
}

void painter_draw(Painter* p, const ScreenSnapshot& s) {
  if (p->suspended) return;
  set_term(p->screen);
  if (LINES < kScreenRows || COLS < kMaxColumns) {
    show_too_small(p);
    return;
  }
  if (p->too_small) {
    p->too_small = false;
    clearok(curscr, TRUE);
  }
  bool full = !p->have_last;
  p->draws.clear();
  render_changes(s, full ? nullptr : &p->last, p->style, p->draws);
  if (full) {
    wattrset(stdscr, A_NORMAL);
    werase(stdscr);  // beyond the 80x25 area on a larger terminal
  }
  for (const TermDraw& d : p->draws) put(p, d);
  std::memcpy(&p->last, &s, sizeof s);
  p->have_last = true;

  TermCursor c = term_cursor(s);
  bool cursor_moved = !p->cursor_known || !(c == p->cursor);
  if (p->draws.empty() && !cursor_moved) return;
  if (!p->cursor_known || c.visible != p->cursor.visible) curs_set(c.visible ? 1 : 0);
  if (c.visible) {
    leaveok(stdscr, FALSE);
    wmove(stdscr, c.row, c.col);
  } else {
    leaveok(stdscr, TRUE);
  }
  p->cursor = c;
  p->cursor_known = true;
  wnoutrefresh(stdscr);
  doupdate();
}

void painter_invalidate(Painter* p) {
  set_term(p->screen);
  p->have_last = false;
  p->cursor_known = false;
  p->too_small = false;
  clearok(curscr, TRUE);
}

void painter_resize(Painter* p, int rows, int cols) {
  set_term(p->screen);
  if (rows > 0 && cols > 0) resizeterm(rows, cols);
  painter_invalidate(p);
}

void painter_beep(Painter* p) {
  set_term(p->screen);
  beep();
}

void painter_suspend(Painter* p) {
  if (p->suspended) return;
  set_term(p->screen);
  endwin();
  p->suspended = true;
}

void painter_resume(Painter* p) {
  if (!p->suspended) return;
  p->suspended = false;
  painter_invalidate(p);
}

bool painter_suspended(Painter* p) { return p->suspended; }

const char* painter_restore_sequence(Painter* p) { return p->restore; }

}  // namespace pc::term
