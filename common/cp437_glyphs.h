// The code page 437 characters the programs draw with, by name: the screen model holds code page
// 437 bytes, as the PC's text screen did (the terminal shows them as their Unicode counterparts).
#pragma once

namespace tks::glyph {

// Box drawing: the frame, the panels, the viewer's rule and the live display's step bar.
constexpr char kDoubleDownRight = '\xC9';   // ╔
constexpr char kDoubleHorizontal = '\xCD';  // ═
constexpr char kDoubleDownLeft = '\xBB';    // ╗
constexpr char kDoubleVertical = '\xBA';    // ║
constexpr char kDoubleTeeRight = '\xCC';    // ╠
constexpr char kDoubleTeeLeft = '\xB9';     // ╣
constexpr char kDoubleUpRight = '\xC8';     // ╚
constexpr char kDoubleUpLeft = '\xBC';      // ╝
constexpr char kSingleDownRight = '\xDA';   // ┌
constexpr char kSingleDownLeft = '\xBF';    // ┐
constexpr char kSingleHorizontal = '\xC4';  // ─
constexpr char kSingleVertical = '\xB3';    // │
// The step bar's marker.
constexpr char kSolidBlock = '\xDB';  // █

}  // namespace tks::glyph
