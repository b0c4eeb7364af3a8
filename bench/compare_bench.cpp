// SPDX-License-Identifier: GPL-3.0-or-later
// Ortolan against bare Qt programs, in one run, taking turns (Ortolan, then its reference, round
// after round), and each figure as the ratio Ortolan / reference:
//   start to the window shown: the program as built against a bare window with three buttons;
//   idle memory: the same two, once idle after the start;
//   Execute to the page shown, at 20, 200, 1000 and 2000 QSOs, the first click of a process and
//     the later ones: the program (read the export, write the page, open the upload window)
//     against a bare Qt WebEngine program opening the same page from its file (bench/bare_engine);
//   memory with that window open, after the last click.
// Memory is the resident size of the program's own process and the proportional size (PSS) of its
// whole process tree, the engine's helper processes included.
//
// Each program runs as built, on a real X display as users run it: the one the benchmark is given,
// or else a virtual one (Xvfb) that it starts for the run. Only where neither is to be had do the
// programs draw off screen, which hides what a repaint costs on a display; the first line says
// which. A small library preloaded into each program (bench/probe.cpp) reports the window shown,
// presses the button and reports the page loaded. --benchmark_min_time=... (what scripts/bench --brief passes) makes
// one short round; --start measures the start and idle memory alone.

#include "bench_home.h"
#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "service/service.h"
#include "convert/upload_page.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The programs running now, each the leader of its own process group.
std::vector<pid_t> liveGroups;
// The X server started for this run, if any.
pid_t ownXServer = -1;

void stopOwnXServer() {
    if (ownXServer > 0) {
        kill(ownXServer, SIGTERM);
        waitpid(ownXServer, nullptr, 0);
        ownXServer = -1;
    }
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "compare_bench: %s\n", why.c_str());
    for (const pid_t pid : liveGroups) {
        kill(-pid, SIGKILL);
    }
    stopOwnXServer();
    std::exit(1);
}

// Starts a virtual X display at 96 dpi, Xvfb choosing a free display number (other runs may hold
// some) and writing it to a pipe once it takes connections; sets DISPLAY to it. The text to report,
// or nothing when no X server could be started.
std::optional<std::string> startOwnXServer() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv = {"Xvfb",        "-displayfd", "3",  "-screen",   "0",
                                     "1024x768x24", "-dpi",       "96", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (error != 0) {
        close(ready[0]);
        return std::nullopt;
    }
    ownXServer = pid;
    std::string number;
    pollfd fd{ready[0], POLLIN, 0};
    for (char c = 0; poll(&fd, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n';) {
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        stopOwnXServer();
        return std::nullopt;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return "X display :" + number + " (Xvfb, started for this run)";
}

// Where the programs draw: the display given, one started now, or off screen as the last resort.
std::string chooseDisplay() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
        return std::string(platform) + " platform (QT_QPA_PLATFORM)";
    }
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
        return std::string("X display ") + display;
    }
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        return std::string("Wayland display ") + wayland;
    }
    if (auto started = startOwnXServer()) {
        return *started;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "compare_bench: no X display and none could be started (is Xvfb installed?): the "
                         "programs draw off screen, where a repaint costs far less than on a display\n");
    return "offscreen platform (no display: repaints cost less than on one)";
}

// A field of a /proc file of the form "Name:   1234 kB", in kB; 0 when absent.
long procKb(const std::string& file, const char* name) {
    std::ifstream in(file);
    std::string line;
    const std::size_t length = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
        }
    }
    return 0;
}

// pid and every process descended from it.
std::vector<pid_t> processTree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0) {
                continue;
            }
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos) {
                continue;
            }
            std::istringstream rest(text.substr(close + 1));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        closedir(proc);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parent) {
            if (ppid == tree[i]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

struct Memory {
    double residentMb = 0; // the program's own process
    double treePssMb = 0;  // its whole process tree
    int processes = 0;
};

Memory measureMemory(pid_t pid) {
    Memory m;
    m.residentMb = procKb("/proc/" + std::to_string(pid) + "/status", "VmRSS") / 1024.0;
    for (const pid_t p : processTree(pid)) {
        m.treePssMb += procKb("/proc/" + std::to_string(p) + "/smaps_rollup", "Pss") / 1024.0;
        ++m.processes;
    }
    return m;
}

// A measured program: started with the probe preloaded, spoken to over two pipes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& probe,
          const std::string& log)
        : m_log(log) {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            fail(std::string("pipe: ") + std::strerror(errno));
        }
        // This environment with env's and the probe's variables in place of any of the same name
        // (with two, a program would read the first).
        std::vector<std::string> environment = env;
        environment.push_back("LD_PRELOAD=" + probe);
        environment.push_back("ORTOLAN_BENCH_PROBE=3,4");
        const std::size_t own = environment.size();
        for (char** e = environ; *e; ++e) {
            const std::string_view entry = *e;
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(environment.begin(), environment.begin() + static_cast<std::ptrdiff_t>(own),
                             [&](const std::string& mine) { return mine.starts_with(name); })) {
                environment.emplace_back(entry);
            }
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 4);
        // What the program prints goes to a log of its own, shown when a run fails.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Its own process group, so a stuck program goes with its engine processes.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        startedAt = monotonicNs();
        const int error = posix_spawn(&m_pid, args[0], &actions, &attributes, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(toChild[0]);
        close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
        if (error != 0) {
            fail("cannot start " + argv[0] + ": " + std::strerror(error));
        }
        liveGroups.push_back(m_pid);
        m_name = fs::path(argv[0]).filename().string();
    }

    // Whether the program still runs; once it has ended, how it ended.
    bool running() {
        if (m_ended.empty() && m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = WIFSIGNALED(status) ? std::string("killed by signal ") + strsignal(WTERMSIG(status))
                                              : "exit status " + std::to_string(WEXITSTATUS(status));
            }
        }
        return m_ended.empty();
    }
    const std::string& ended() const { return m_ended; }

    ~Child() {
        if (m_pid > 0) {
            if (running()) {
                send("quit");
                // The program has a few seconds to end on its own (it removes its page then).
                for (int i = 0; i < 200 && running(); ++i) {
                    sleepMs(25);
                }
            }
            // Its process group goes too: the engine's helpers, and a program that did not end.
            kill(-m_pid, SIGKILL);
            if (running()) {
                waitpid(m_pid, nullptr, 0);
            }
            liveGroups.erase(std::find(liveGroups.begin(), liveGroups.end(), m_pid));
        }
        close(m_in);
        close(m_out);
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    void send(const std::string& line) {
        const std::string text = line + '\n';
        if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            // A program that is gone is found out by the reply that does not come.
        }
    }

    // The next line that starts with word, its words after it.
    std::vector<std::string> expect(const std::string& word, int timeoutMs = 60000) {
        const std::int64_t until = monotonicNs() + std::int64_t{timeoutMs} * 1000000;
        for (;;) {
            for (std::size_t end = m_buffer.find('\n'); end != std::string::npos; end = m_buffer.find('\n')) {
                std::istringstream line(m_buffer.substr(0, end));
                m_buffer.erase(0, end + 1);
                std::vector<std::string> words;
                for (std::string w; line >> w;) {
                    words.push_back(w);
                }
                if (!words.empty() && words[0] == word) {
                    words.erase(words.begin());
                    return words;
                }
                if (!words.empty() && words[0] == "error") {
                    fail(m_name + ": " + m_buffer);
                }
            }
            const std::int64_t left = (until - monotonicNs()) / 1000000;
            pollfd fd{m_out, POLLIN, 0};
            if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
                fail(m_name + " did not report \"" + word + "\" in time (its messages: " + m_log + ")");
            }
            char chunk[512];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) {
                fail(m_name + " ended before it reported \"" + word + "\" (its messages: " + m_log + ")");
            }
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::int64_t startedAt = 0;

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::string m_name;
    std::string m_log;
    std::string m_ended;
};

// The settings, export and page of one size, in a folder of the benchmark's own.
struct Home {
    fs::path dir;
    std::vector<std::string> env;
    std::string page; // the page the program writes for this export, for the reference to load

    explicit Home(const fs::path& root, int qsos) : dir(root / ("qsos-" + std::to_string(qsos))) {
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        env = {"XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
        const fs::path exportFile = dir / "export.csv";
        std::ofstream(exportFile, std::ios::binary) << bench::exampleExport(qsos);
        settings::Settings s;
        if (!bench::saveSettings(exportFile.u16string(), &s)) {
            fail("cannot write the settings in " + dir.string());
        }
        // The same page the program writes, from the same export and account, beside it.
        page = (dir / "page.html").string();
        convert::LogTable table;
        convert::QsoFields fields;
        if (!convert::log_read(table, s.strInFile).ok() ||
            !convert::writeUploadPage(table.LogTbl(), fields, s.strUsr, s.strPwd, fs::path(page).u16string(),
                                      service::kUploadAddress, {})
                 .ok()) {
            fail("cannot write the page in " + dir.string());
        }
    }
};

struct Program {
    std::string label;
    std::vector<std::string> argv;
    std::string button; // the object name of the button that opens the page
};

struct Session {
    double startMs = 0;
    Memory idle;
    double firstMs = 0;
    std::vector<double> laterMs;
    std::vector<double> handlerMs; // of each click, the part until the button's handler returned
    Memory open;
};

struct Pace {
    int idleMs;  // before the idle memory is read
    int clickMs; // between closing the page window and the next click
    int openMs;  // before the memory with the window open is read
};

// One process: started, idle, then clicks (each but the last followed by closing the window).
Session runSession(const Program& p, const Home& home, const std::string& probe, int clicks, const Pace& pace) {
    Session s;
    Child child(p.argv, home.env, probe, (home.dir / (fs::path(p.argv[0]).filename().string() + ".log")).string());
    s.startMs = static_cast<double>(std::stoll(child.expect("shown").at(0)) - child.startedAt) / 1e6;
    sleepMs(pace.idleMs);
    s.idle = measureMemory(child.pid());
    if (!child.running()) {
        fail(p.label + " ended by itself once shown (" + child.ended() + ")");
    }
    for (int i = 0; i < clicks; ++i) {
        child.send("click " + p.button);
        const std::vector<std::string> loaded = child.expect("loaded");
        if (loaded.at(1) != "1") {
            fail(p.label + ": the page did not load");
        }
        const double ms = std::stod(loaded.at(0)) / 1e6;
        s.handlerMs.push_back(std::stod(loaded.at(2)) / 1e6);
        if (i == 0) {
            s.firstMs = ms;
        } else {
            s.laterMs.push_back(ms);
        }
        if (i + 1 < clicks) {
            child.send("close");
            child.expect("closed");
            sleepMs(pace.clickMs);
        }
    }
    if (clicks > 0) {
        sleepMs(pace.openMs);
        s.open = measureMemory(child.pid());
        if (!child.running()) {
            fail(p.label + " ended by itself with the page open (" + child.ended() + ")");
        }
    }
    return s;
}

// A figure of both programs, round by round; the ratio is the median of the rounds' ratios.
struct Figure {
    Figure(std::string name, std::string unit, std::string goal, double (*of)(const Session&))
        : name(std::move(name)), unit(std::move(unit)), goal(std::move(goal)), of(of) {}

    std::string name;
    std::string unit;
    std::string goal; // empty when there is none
    double (*of)(const Session&);
    std::vector<double> a;
    std::vector<double> b;

    void add(const Session& sessionA, const Session& sessionB) {
        a.push_back(of(sessionA));
        b.push_back(of(sessionB));
    }

    void print() const {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (b[i] > 0) {
                ratios.push_back(a[i] / b[i]);
            }
        }
        std::printf("%-62s %8.1f %-2s %8.1f %-2s  %5.2fx%s\n", name.c_str(), median(a), unit.c_str(), median(b),
                    unit.c_str(), median(ratios), goal.empty() ? "" : ("   goal <= " + goal + "x").c_str());
    }
};

// One round of each program, taking turns, into every figure; then the figures.
void measure(std::vector<Figure>& figures, int rounds, const std::function<Session()>& a,
             const std::function<Session()>& b) {
    for (int r = 0; r < rounds; ++r) {
        const Session sessionA = a();
        const Session sessionB = b();
        for (Figure& f : figures) {
            f.add(sessionA, sessionB);
        }
    }
    for (const Figure& f : figures) {
        f.print();
    }
    std::fflush(stdout);
}

// The later clicks' handler times (the first loads the engine).
double laterHandlers(const Session& s) {
    return median(std::vector<double>(s.handlerMs.begin() + (s.handlerMs.empty() ? 0 : 1), s.handlerMs.end()));
}

} // namespace

int main(int argc, char* argv[]) {
    bool brief = false;
    bool startOnly = false;
    for (int i = 1; i < argc; ++i) {
        brief |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
        startOnly |= std::strcmp(argv[i], "--start") == 0;
    }
    // A program that ended by itself is reported as such, not by the signal a write to it raises.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string display = chooseDisplay();
    const int rounds = brief ? 1 : 5;
    const int startRounds = brief ? 2 : 10;
    const int clicks = brief ? 3 : 6;
    const Pace pace = brief ? Pace{300, 100, 300} : Pace{1000, 200, 1000};
    const std::vector<int> sizes = {20, 200, 1000, 2000};

    // The program writes its page to the user's runtime folder, which the system keeps in memory
    // (a tmpfs): so do the benchmark's folders, where the system has a memory file system to hand,
    // lest a disk's flush stand in for what users never wait for.
    std::string folder = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/ortolan-compare-XXXXXX");
    if (!mkdtemp(folder.data())) {
        fail(std::string("mkdtemp: ") + std::strerror(errno));
    }
    const fs::path root = folder;
    const std::string probe = ORTOLAN_BENCH_PROBE;
    const Program ortolan{"Ortolan", {ORTOLAN_PROGRAM}, "cmdOK"};
    const Program bareWindow{"bare window", {ORTOLAN_BARE_WINDOW}, ""};

    std::printf("Ortolan (A) against bare Qt programs (B), taking turns, on the %s, %d rounds: medians, "
                "the ratio A/B the median of the rounds' ratios\n",
                display.c_str(), rounds);
    std::printf("%-62s %11s %11s %7s\n", "", "A", "B", "A/B");

    std::vector<Home> homes;
    for (const int n : sizes) {
        homes.emplace_back(root, n);
    }

    std::vector<Figure> startFigures = {
        {"start to window shown (B: bare window, three buttons)", "ms", "1.1",
         [](const Session& s) { return s.startMs; }},
        {"idle memory, resident, the program's process", "MB", "", [](const Session& s) { return s.idle.residentMb; }},
        {"idle memory, proportional, its process tree", "MB", "", [](const Session& s) { return s.idle.treePssMb; }},
    };
    measure(
        startFigures, startRounds, [&] { return runSession(ortolan, homes.front(), probe, 0, pace); },
        [&] { return runSession(bareWindow, homes.front(), probe, 0, pace); });

    for (std::size_t k = 0; k < sizes.size() && !startOnly; ++k) {
        const Home& home = homes[k];
        const Program bareEngine{"bare engine", {ORTOLAN_BARE_ENGINE, home.page}, "load"};
        const std::string size = std::to_string(sizes[k]) + " QSOs";
        std::vector<Figure> figures = {
            {"Execute to page shown, " + size + ", first click (B: bare engine)", "ms", "1.3",
             [](const Session& s) { return s.firstMs; }},
            {"Execute to page shown, " + size + ", later clicks", "ms", "1.2",
             [](const Session& s) { return median(s.laterMs); }},
            {"  of which the button's handler, later clicks", "ms", "", laterHandlers},
            {"memory with the window open, " + size + ", resident", "MB", "1.05",
             [](const Session& s) { return s.open.residentMb; }},
            {"memory with the window open, " + size + ", proportional, tree", "MB", "1.05",
             [](const Session& s) { return s.open.treePssMb; }},
        };
        measure(
            figures, rounds, [&] { return runSession(ortolan, home, probe, clicks, pace); },
            [&] { return runSession(bareEngine, home, probe, clicks, pace); });
    }
    fs::remove_all(root);
    stopOwnXServer();
    return 0;
}
