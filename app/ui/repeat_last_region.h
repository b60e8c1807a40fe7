// The tray's "重复上次区域": the last captured rectangle of the same monitor captured again, without the
// overlay, and recognised.
#pragma once

namespace ql {

// Runs `qinglan --capture --last`, the command that asks the running program (this one) for it. The
// place to call the repeat directly once it lives in this program.
void RepeatLastRegion();

}  // namespace ql
