// popwarden-server: the stand-in for the maker's server.

#include "base/TextUtil.h"
#include "server/AdminCommand.h"
#include "server/PopwardenHandler.h"
#include "server/ServerOptions.h"
#include "server/ServerStore.h"
#include "server/TcpServer.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

std::string Usage() {
    return "usage: popwarden-server [OPTION VALUE]...\n"
           "       popwarden-server admin --help\n"
           "       popwarden-server --version\n" +
           pw::server::ServerOptionsUsage() +
           "The store is an SQLite database file, or a PostgreSQL database (postgresql://USER@HOST/DB)\n"
           "that several server processes share. Without --database: popwarden-server.db beside the\n"
           "program when its folder takes files, else in $XDG_STATE_HOME/popwarden-server/ (~/.local/state).\n";
}

// Whether a file can be made in the folder: tried, as permission bits say nothing for root.
bool TakesFiles(const std::filesystem::path& folder) {
    std::string probe = (folder / ".popwarden-server-probe-XXXXXX").string();
    // mkstemp fills in the X's in place, so probe then holds the real name for unlink. A missing
    // folder fails here too and counts as no.
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Beside the program in a build folder or a portable copy; an installed program's folder
// (/usr/bin) takes nothing, so the user's state folder holds it then.
std::string DefaultDatabase() {
    // Tries the program's folder, then XDG_STATE_HOME, then HOME, and at last the working
    // directory. The call has side effects: a probe file and perhaps a new folder.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && TakesFiles(exe.parent_path())) return (exe.parent_path() / "popwarden-server.db").string();
    std::filesystem::path state;
    // A relative or empty value is passed over, as it would tie the place to the working
    // directory: XDG_STATE_HOME=state falls through to HOME.
    if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/')
        state = s;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        state = std::filesystem::path(home) / ".local" / "state";
    else
        return "popwarden-server.db";
    const auto folder = state / "popwarden-server";
    // Errors land in ec instead of throwing, and the path is returned either way.
    std::filesystem::create_directories(folder, ec);
    // Applies to a folder that already existed as well: access for its owner alone.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    return (folder / "popwarden-server.db").string();
}

// Many clients at once need many descriptors; take what the hard limit allows.
void RaiseDescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        // A process may raise its soft limit by itself up to the hard one; if that fails, the old
        // limit stays.
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The default database (and its folder) only when it is going to be used.
    bool named = false;
    for (const std::string& a : args)
        if (a == "--database" || a == "--help" || a == "--version") named = true;
    // The word admin selects this mode only in first place; the words after it are passed on
    // unchanged.
    if (!args.empty() && args[0] == "admin")
        return pw::server::RunAdmin({args.begin() + 1, args.end()}, named ? std::string() : DefaultDatabase(),
                                    std::cin, std::cout, std::cerr);

    // Looked for before the options are parsed, so it answers even beside an option that would be
    // refused.
    for (const std::string& a : args)
        if (a == "--version") {
            std::cout << "popwarden-server " << PW_VERSION << "\n";
            return 0;
        }
    pw::server::TServerOptions options;
    const std::string error =
        pw::server::ApplyServerOptions(args, options, [](const std::string& path) -> std::optional<std::string> {
            // Hands the option parser a file's whole content, byte for byte; nullopt means it
            // could not be opened.
            std::ifstream in(path, std::ios::binary);
            if (!in) return std::nullopt;
            return std::string(std::istreambuf_iterator<char>(in), {});
        });
    if (!error.empty()) {
        std::cerr << "popwarden-server: " << error << "\n" << Usage();
        // 2 marks a bad command line, 1 a failure while starting or running.
        return 2;
    }
    if (options.Help) {
        std::cout << Usage();
        return 0;
    }
    const std::string database = options.Database.empty() ? DefaultDatabase() : options.Database;

    // A write to a connection the client has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    try {
        // The order of these locals matters: they are destroyed in reverse, so the server goes
        // before the io_context, handler and store it works with.
        auto opened = pw::server::OpenServerStore(database);
        pw::server::TServerStore& store = *opened;
        pw::server::TPopwardenHandler handler(store, options.Content);
        asio::io_context io(1);
        pw::server::TTcpServer server(io, handler, options.Limits);
        asio::signal_set signals(io, SIGINT, SIGTERM);
        // Runs inside io.run() on this thread, which is where Stop must be called. ec is set when
        // the wait is cancelled.
        signals.async_wait([&](const asio::error_code& ec, int) {
            if (ec) return;
            server.Stop();
            io.stop();
        });
        auto endpoint = server.Listen(options.Address, static_cast<unsigned short>(options.Port));
        // Taken from the bound endpoint, so with port 0 the line shows the port the system picked.
        std::printf("listening on %s:%u\n", endpoint.address().to_string().c_str(),
                    static_cast<unsigned>(endpoint.port()));
        // stdout into a pipe is buffered in blocks; without the flush a program waiting for this
        // line would not see it while run() blocks.
        std::fflush(stdout);
        io.run();
        // The server's destructor waits for requests still being handled.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "popwarden-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
