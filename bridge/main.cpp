// scale-bridge: the scale's weight for web pages on this machine, over
// HTTP and a WebSocket, read without pause through the driver's scale
// session. See docs/bridge.md.
#include "bridge/BridgeArguments.h"
#include "bridge/BridgeConfig.h"
#include "bridge/BridgePage.h"
#include "bridge/BridgeServer.h"
#include "z38/cli/CommandLine.h"
#include "platform/core/IntegerConversion.h"
#include "driver/PortMap.h"
#include "platform/core/ProgramInfo.h"
#include "bridge/ProtectedFile.h"
#include "bridge/ReadingBoard.h"
#include "bridge/ReadingLoop.h"

#include <cstdio>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

class StartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<std::string> allowedOrigins(const std::string &folder)
{
    const std::string path = folder + bridge::bridgeConfigFileName;
    const bridge::ProtectedText file = bridge::readProtectedFile(path, bridge::bridgeConfigMaxSize, bridge::Secrecy::Shared);
    if (!file.problem.empty())
        throw StartError(file.problem);
    const bridge::BridgeConfig config = bridge::parseBridgeConfig(file.text);
    if (!config.problems.empty())
        throw StartError(bridge::describeProblems(path, config.problems) + "nothing is served until it is mended");
    return config.allowedOrigins;
}

std::optional<std::string> token(const std::optional<std::string> &tokenFile)
{
    if (!tokenFile)
        return std::nullopt;
    const bridge::ProtectedText file = bridge::readProtectedFile(*tokenFile, 4096, bridge::Secrecy::Secret);
    if (!file.problem.empty())
        throw StartError(file.problem);
    if (!file.found)
        throw StartError("no token file " + *tokenFile);
    return bridge::tokenFromFile(file.text);
}

// Z38.INI beside the program, whose port the bridge reads when the command
// line names none; empty when there is none.
std::string z38Settings(const std::string &folder)
{
    const bridge::ProtectedText file =
        bridge::readProtectedFile(folder + "Z38.INI", bridge::bridgeConfigMaxSize, bridge::Secrecy::Shared);
    if (!file.problem.empty())
        throw StartError(file.problem);
    return file.text;
}

// The port map beside the program, as the driver reads the one beside it
// (installed, they are the same folder); read once, at the start.
z38driver::PortMap portMap(const std::string &folder)
{
    z38driver::PortMapFile file = z38driver::readPortMapFile(folder + z38driver::portMapFileName);
    // A port map that cannot be used sends no port to /dev/ttyS<n-1>: the
    // session refuses the port with this reason.
    file.map.unusable = file.problem;
    if (!file.problem.empty())
        std::fprintf(stderr, "scale-bridge: %s\n", file.problem.c_str());
    for (const z38driver::PortMapProblem &problem : file.map.problems)
        std::fprintf(stderr, "scale-bridge: %s%s %s\n", folder.c_str(), z38driver::portMapFileName,
                     describe(problem).c_str());
    return std::move(file.map);
}

int serve(const bridge::BridgeArguments &arguments, const std::string &folder)
{
    bridge::ListenPlan plan;
    plan.port = arguments.listenPort;
    plan.address = arguments.bindAddress;
    plan.token = token(arguments.tokenFile);
    plan.allowedOrigins = allowedOrigins(folder);

    bridge::ReadingBoard board;
    bridge::BridgeServer server({}, board, bridge::bridgePage());
    const std::vector<std::string> addresses = server.listen(plan);

    bridge::ReadingLoop loop(arguments.port, portMap(folder), [&](const bridge::WeightReport &report) {
        if (board.record(report))
            server.offer(report);
    });
    loop.start();

    for (const std::string &address : addresses)
        std::printf("scale-bridge: COM%d on %s\n", arguments.port.porta, address.c_str());
    std::fflush(stdout);
    server.run();
    loop.stop();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        const std::string folder = platform::executableFolder();
        return serve(bridge::parseBridgeArguments(z38::CommandLine(argc, argv), z38Settings(folder)), folder);
    } catch (const platform::EConvertError &error) {
        std::fprintf(stderr, "scale-bridge: %s\n%s", error.what(), bridge::usage().c_str());
        return exitUsage;
    } catch (const bridge::UsageError &error) {
        std::fprintf(stderr, "scale-bridge: %s\n%s", error.what(), bridge::usage().c_str());
        return exitUsage;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "scale-bridge: %s\n", error.what());
        return exitFailure;
    }
}
