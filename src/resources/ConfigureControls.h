// The control ids of the Configure dialog (template 104), for the template and for the
// code that drives it.
#pragma once

namespace ConfigureControl {
constexpr int TemplateId = 104;

constexpr int PictureFolder = 1008;
constexpr int BrowsePictureFolder = 1009;
constexpr int OutputFolder = 1014;
constexpr int BrowseOutputFolder = 1015;
constexpr int KeepTempFiles = 1016;
constexpr int CreateLogFile = 1020;
constexpr int RememberCodec = 1055;
constexpr int AutoRun = 1021;
constexpr int DisplayFileName = 1057;
constexpr int Difference = 1056;
constexpr int FramesPerSec = 1018;
constexpr int FramesPerSecLabel = 1019;
constexpr int SortModifiedTime = 1010; // JPGSortOrder 0; 1011 to 1013 are orders 1 to 3
constexpr int SortCreationTime = 1011;
constexpr int SortNameAToZ = 1012;
constexpr int SortNameZToA = 1013;
constexpr int SysInfo = 1023;
constexpr int Help = 1000;
constexpr int MaxFiles = 1061;

// Added later; ids no template used before.
constexpr int FollowOrientation = 1070;
constexpr int KeepWarnedPictures = 1071;
constexpr int ExpandGrayscale = 1072;
constexpr int WriteSubtitles = 1073;
constexpr int SortNatural = 1074; // JPGSortOrder 4
constexpr int SortTaken = 1075;   // JPGSortOrder 5
} // namespace ConfigureControl
