#ifndef REPLYKEYS_H
#define REPLYKEYS_H

#include <QLatin1String>

// Field names of the device's JSON replies, shared by the window and the
// workers. The fake device spells them out on its own, so a wrong name here
// fails a test.

// The reply to DeviceCommand::GetStatus.
namespace StatusReplyKey {
inline constexpr QLatin1String Mac("MAC");
inline constexpr QLatin1String Project("project");
inline constexpr QLatin1String Hardware("hardware");
inline constexpr QLatin1String Firmware("firmware");
inline constexpr QLatin1String McuVersion("mcu_ver");
inline constexpr QLatin1String DspVersion("dsp_ver");
// What the update server offers, "0" for nothing
inline constexpr QLatin1String NewFirmware("NewVer");
inline constexpr QLatin1String NewMcuVersion("mcu_ver_new");
inline constexpr QLatin1String NewDspVersion("dsp_ver_new");
} // namespace StatusReplyKey

// The replies to the burn-progress polls.
namespace BurnReplyKey {
inline constexpr QLatin1String Status("status");       // non-zero: the burn failed
inline constexpr QLatin1String Progress("progress");   // percent
} // namespace BurnReplyKey

#endif // REPLYKEYS_H
