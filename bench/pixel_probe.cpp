// Times what a person sees: sends a real key or click through XTest and waits, through DAMAGE events and
// MIT-SHM grabs, until a screen region's pixels stop changing. Reads one command a line on stdin and answers
// one line on stdout, so a script can drive it for a whole session:
//   key <keysym name>                 → "ok <ms> <changes> <sent, wall clock ms> <ms to the first change>
//                                       <pixels of the region the damage events named, summed>"
//                                       | "none" (the region never changed)
//   click <x> <y>                     → the same, for a left click at root coordinates
//   pair <gap ms> <key> <key>         → the first key, then the second `gap` ms after it (an operator's
//                                       quick pace); the answer is the second's, its "before" the pixels
//                                       at the moment it was sent
//   idle <ms>                         → "idle <damage events left of split> <right of split> <cx,cy,cw,ch;...>"
//   bench_pixel_probe [--region x,y,w,h] [--settle ms] [--timeout ms] [--split x] [--dump dir]
// With --dump, each distinct image a measure saw is written to dir/<measure>-<n>.ppm (slower: for looking).
// The region defaults to the second monitor (1920,0 1920x1080); "ms" runs from the moment the input was
// sent to the DAMAGE event before the grab that first showed the final pixels.
#include <algorithm>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rect {
  int x = 1920, y = 0, w = 1920, h = 1080;
};

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The wall clock, to line the probe's times up with the pages' (performance.timeOrigin + now()).
double wall_ms() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "pixel_probe: %s\n", what);
  std::exit(1);
}

struct Probe {
  Display* dpy = nullptr;
  Window root = 0;
  int damage_event = 0;
  Damage damage = 0;
  Rect region;
  double settle_ms = 150;
  double timeout_ms = 3000;
  int split_x = 1920;
  std::string dump_dir;
  int measures = 0;
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  size_t bytes = 0;

  void open() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) die("no display");
    root = DefaultRootWindow(dpy);
    int ev, err, major, minor;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) die("no XTest");
    if (!XDamageQueryExtension(dpy, &damage_event, &err)) die("no DAMAGE");
    if (!XShmQueryExtension(dpy)) die("no MIT-SHM");
    // Damage on the root reports drawing into every window below it.
    damage = XDamageCreate(dpy, root, XDamageReportRawRectangles);
    image = XShmCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), DefaultDepth(dpy, DefaultScreen(dpy)), ZPixmap,
                            nullptr, &shm, region.w, region.h);
    if (!image) die("XShmCreateImage failed");
    bytes = size_t(image->bytes_per_line) * image->height;
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.shmid < 0) die("shmget failed");
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    if (!XShmAttach(dpy, &shm)) die("XShmAttach failed");
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }

  std::vector<char> grab() {
    XShmGetImage(dpy, root, image, region.x, region.y, AllPlanes);
    return {image->data, image->data + bytes};
  }

  bool grab_differs(const std::vector<char>& than) {
    XShmGetImage(dpy, root, image, region.x, region.y, AllPlanes);
    return std::memcmp(image->data, than.data(), bytes) != 0;
  }

  bool in_region(const XDamageNotifyEvent& d) const {
    const XRectangle& a = d.area;
    return a.x < region.x + region.w && a.x + a.width > region.x && a.y < region.y + region.h && a.y + a.height > region.y;
  }

  // Waits up to `ms` for the next damage event; the event's time on our clock is in `at`.
  bool next_damage(double until, XDamageNotifyEvent* out, double* at) {
    for (;;) {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == damage_event + XDamageNotify) {
          *out = *reinterpret_cast<XDamageNotifyEvent*>(&e);
          *at = now_ms();
          return true;
        }
      }
      const double left = until - now_ms();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, int(left) + 1);
    }
  }

  void drain() {
    XSync(dpy, False);
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
    }
  }

  void dump(int n) const {
    const std::string file = dump_dir + "/" + std::to_string(measures) + "-" + std::to_string(n) + ".ppm";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", region.w, region.h);
    for (int y = 0; y < region.h; ++y)
      for (int x = 0; x < region.w; ++x) {
        const unsigned long px = XGetPixel(image, x, y);
        const unsigned char rgb[3] = {static_cast<unsigned char>(px >> 16), static_cast<unsigned char>(px >> 8), static_cast<unsigned char>(px)};
        std::fwrite(rgb, 1, 3, f);
      }
    std::fclose(f);
  }

  // After the input at `sent`: the time of the change after which the region stayed still for the settle time.
  std::string measure(double sent, double sent_wall, const std::vector<char>& before) {
    ++measures;
    std::vector<char> last = before;
    double last_change = -1, first_change = -1;
    int changes = 0;
    // How much the program repainted on the way (what the engine drew, not only what changed).
    long damaged = 0;
    const auto count = [&](const XDamageNotifyEvent& e) {
      const XRectangle& a = e.area;
      const long w = std::min<long>(a.x + a.width, region.x + region.w) - std::max<long>(a.x, region.x);
      const long h = std::min<long>(a.y + a.height, region.y + region.h) - std::max<long>(a.y, region.y);
      if (w > 0 && h > 0) damaged += w * h;
    };
    const double deadline = sent + timeout_ms;
    for (;;) {
      const double until = last_change < 0 ? deadline : std::min(deadline, last_change + settle_ms);
      XDamageNotifyEvent d;
      double at;
      if (!next_damage(until, &d, &at)) break;
      if (!in_region(d)) continue;
      count(d);
      // Take every damage event already queued, then look once.
      XSync(dpy, False);
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == damage_event + XDamageNotify && in_region(*reinterpret_cast<XDamageNotifyEvent*>(&e))) {
          at = now_ms();
          count(*reinterpret_cast<XDamageNotifyEvent*>(&e));
        }
      }
      if (grab_differs(last)) {
        last.assign(image->data, image->data + bytes);
        last_change = at;
        if (first_change < 0) first_change = at;
        ++changes;
        if (!dump_dir.empty()) dump(changes);
      }
    }
    if (last_change < 0 || std::memcmp(last.data(), before.data(), bytes) == 0) return "none";
    std::ostringstream out;
    out.precision(2);
    out << std::fixed << "ok " << (last_change - sent) << ' ' << changes << ' ' << sent_wall << ' ' << (first_change - sent) << ' ' << damaged;
    return out.str();
  }

  std::string key(const std::string& name) {
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return "error unknown key";
    KeyCode code = XKeysymToKeycode(dpy, sym);
    drain();
    auto before = grab();
    drain();
    const double sent_wall = wall_ms(), sent = now_ms();
    tap(code);
    return measure(sent, sent_wall, before);
  }

  // A press and a release, sent now.
  void tap(KeyCode code) {
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
  }

  std::string pair(const std::string& first, const std::string& second, double gap_ms) {
    const KeySym a = XStringToKeysym(first.c_str()), b = XStringToKeysym(second.c_str());
    if (a == NoSymbol || b == NoSymbol) return "error unknown key";
    const KeyCode ca = XKeysymToKeycode(dpy, a), cb = XKeysymToKeycode(dpy, b);
    drain();
    const double first_sent = now_ms();
    tap(ca);
    // Whatever the first key draws meanwhile is let by; only the time matters.
    XDamageNotifyEvent d;
    double at;
    while (next_damage(first_sent + gap_ms, &d, &at)) {
    }
    drain();
    auto before = grab();
    drain();
    const double sent_wall = wall_ms(), sent = now_ms();
    tap(cb);
    return measure(sent, sent_wall, before);
  }

  std::string click(int x, int y) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    drain();
    auto before = grab();
    drain();
    const double sent_wall = wall_ms(), sent = now_ms();
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    return measure(sent, sent_wall, before);
  }

  // Counts damage events on either side of split_x, and the distinct rectangles damaged.
  std::string idle(double ms) {
    drain();
    int left = 0, right = 0;
    std::map<std::string, int> rects;
    const double until = now_ms() + ms;
    XDamageNotifyEvent d;
    double at;
    while (next_damage(until, &d, &at)) {
      (d.area.x < split_x ? left : right)++;
      std::ostringstream r;
      r << d.area.x << ',' << d.area.y << ',' << d.area.width << ',' << d.area.height;
      rects[r.str()]++;
    }
    std::ostringstream out;
    out << "idle " << left << ' ' << right << ' ';
    int shown = 0;
    for (auto& [r, n] : rects) {
      if (shown++ == 8) break;
      out << r << 'x' << n << ';';
    }
    return out.str();
  }
};

Rect parse_rect(const char* s) {
  Rect r;
  if (std::sscanf(s, "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) != 4) die("--region wants x,y,w,h");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Probe p;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--region") p.region = parse_rect(argv[i + 1]);
    else if (flag == "--settle") p.settle_ms = std::atof(argv[i + 1]);
    else if (flag == "--timeout") p.timeout_ms = std::atof(argv[i + 1]);
    else if (flag == "--split") p.split_x = std::atoi(argv[i + 1]);
    else if (flag == "--dump") p.dump_dir = argv[i + 1];
    else die("unknown flag");
  }
  p.open();
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string answer;
    if (cmd == "key") {
      std::string name;
      in >> name;
      answer = p.key(name);
    } else if (cmd == "pair") {
      double gap = 250;
      std::string first, second;
      in >> gap >> first >> second;
      answer = p.pair(first, second, gap);
    } else if (cmd == "click") {
      int x = 0, y = 0;
      in >> x >> y;
      answer = p.click(x, y);
    } else if (cmd == "idle") {
      double ms = 6000;
      in >> ms;
      answer = p.idle(ms);
    } else if (cmd == "quit") {
      break;
    } else {
      answer = "error unknown command";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
