/*
 * Makes one test exchange with the server: connects, sends the message request, waits for a single
 * line, shows it in a dialog and disconnects. The log lambda stamps each step and does nothing
 * when the Log hook is unset. An error thrown along the way as a std::exception is logged, and the
 * message read so far, if there is one, is still returned.
 */
#include "net/ServerTest.h"

#include "net/NetExceptions.h"
#include "net/TcpClient.h"
#include "net/Wire.h"

#include <exception>

namespace pw {

std::string TestServer(const TServerTestTarget& target, Dialogs& dialogs, const TServerTestHooks& hooks) {
    auto log = [&](const std::string& text) {
        if (hooks.Log) hooks.Log(FormatDateTime("[dd-mm-yyyy][hh:nn:ss] - ", hooks.Now ? hooks.Now() : 0.0) + text);
    };
    std::string message;
    TcpClient client;
    log("Trying to make a test connection with the server...");
    // The client and the message are declared outside this block, so after a failure the code
    // below can still close an open connection and return the text.
    try {
        if (target.Proxy.Type != 0)
            log("Using proxy ( " + target.Proxy.Host + ":" + std::to_string(target.Proxy.Port) + ")...");
        client.Connect(target.Host, target.Port, hooks.ConnectTimeoutMs, target.Proxy);
        log("Connected to server (" + target.Host + ":" + std::to_string(target.Port) + ")!");
        if (hooks.ProcessMessages) hooks.ProcessMessages();
        log("Going to say hello to the server...");
        client.Write(PrefixLineCount(kCmdRetrieveMessage));
        log("Now waiting 10 seconds for response...");
        std::optional<std::string> line;
        try {
            line = client.ReadLn(hooks.ReplyTimeoutMs);
        } catch (const EConnClosedGracefully&) {
            line.reset(); // the server closed without a word: no response
        }
        // A missing value and an empty line count alike as no answer: both skip the dialog and
        // leave the message empty.
        if (line && !line->empty()) {
            message = *line;
            log("Response from server! The server wants to tell you the following:");
            log(message);
            dialogs.messageBox("Connection succeeded!\r\rYour message:\r" + message, "Information",
                               MsgIcon::Information);
        } else {
            log("No response from server, terminating connection...");
        }
    } catch (const std::exception& e) {
        log(std::string("Server connection failed! (Description: ") + e.what() + ")");
    }
    if (client.Connected()) {
        client.Disconnect();
        log("Disconnected from server (" + target.Host + ")!");
    }
    return message;
}

} // namespace pw
