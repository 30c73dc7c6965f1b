#pragma once

namespace quarvel {

// The least room the window and the pages' lists get: the pages lay out to
// them, and settings.ini's stored sizes are held to them.
constexpr int kMinWindowWidth = 960;
constexpr int kMinWindowHeight = 640;
constexpr int kMinArchivList = 240;
constexpr int kMinWissenList = 200;

}  // namespace quarvel
