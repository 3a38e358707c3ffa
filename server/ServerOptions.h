#pragma once
// The server's options: from its command line and from a configuration file of "name = value"
// lines that the administrator edits (the Debian package's service reads
// /etc/popwarden-server/popwarden-server.conf), with the same names as the options.

#include "server/PopwardenHandler.h"
#include "server/TcpServer.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::server {

struct TServerOptions {
    std::string Address = "127.0.0.1";
    long Port = 80;
    std::string Database; // empty: the default
    TServerLimits Limits;
    TContentLimits Content;
    bool Help = false;
};

// The option names and what they take, for the usage text.
std::string ServerOptionsUsage();

// Applies "--name value" options in order, later ones over earlier ones; "--config FILE" applies
// the file's settings at its place (read through `readFile`, which gives nullopt when the file
// cannot be read). Returns what was wrong, empty when everything was good.
std::string ApplyServerOptions(const std::vector<std::string>& args, TServerOptions& options,
                               const std::function<std::optional<std::string>(const std::string&)>& readFile);

// The settings of a configuration file as options: "name = value" gives "--name" and the value
// (blanks around both trimmed); empty lines and lines starting with "#" are skipped. Returns
// what was wrong (naming the line), empty when every line was good.
std::string ConfigFileArguments(std::string_view text, std::vector<std::string>& args);

} // namespace pw::server
