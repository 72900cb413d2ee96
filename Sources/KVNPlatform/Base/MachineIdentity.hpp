#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvn {

// Who this machine is, for the library lock's record: the host name people see and the
// machine identity that stays apart even when two machines share a host name.
namespace MachineIdentity {

// Where systemd keeps the machine identity, and where older D-Bus set-ups keep the same value.
inline constexpr const char* machineIDPath = "/etc/machine-id";
inline constexpr const char* fallbackMachineIDPath = "/var/lib/dbus/machine-id";

// The identity file holds 32 hexadecimal digits and a newline; anything longer is not one.
inline constexpr std::size_t machineIDLength = 32;

// The machine identity read from `file`: its 32 hexadecimal digits in lower case. None when
// the file is missing, unreadable, not a regular file, or does not hold exactly one identity
// ("uninitialized" during a first boot, an empty file, other text). Never fails.
std::optional<std::string> machineID(const std::filesystem::path& file);

// The machine identity of this machine: `machineIDPath`, else `fallbackMachineIDPath`.
std::optional<std::string> machineID();

// The host name of this machine as the system reports it ("localhost" when it reports none),
// fixed for the run.
std::string hostName();

}  // namespace MachineIdentity

}  // namespace kvn
