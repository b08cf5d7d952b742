/*
 * Loads the map from the driver's folder on each call and reports its problems to the log before
 * handing it over.
 */
#include "driver/PortMapLookup.h"

#include "driver/os/ModuleFolder.h"

#include <vector>

namespace z38driver {

PortMap readPortMapBesideDriver(LogPolicy &log)
{
    const std::string folder = os::driverFolder();
    if (folder.empty())
        return {};
    const std::string path = folder + portMapFileName;
    PortMapFile file = readPortMapFile(path);
    // Only the map is returned, so the file's problem must travel in it for deviceOfPort to refuse
    // ports.
    file.map.unusable = file.problem;
    std::vector<std::string> problems;
    if (!file.problem.empty())
        problems.push_back(file.problem);
    for (const PortMapProblem &problem : file.map.problems)
        problems.push_back(path + " " + describe(problem));
    // Called with an empty list too, which is how the log notices a recovery.
    log.portMapProblems(path, problems);
    return std::move(file.map);
}

}  // namespace z38driver
