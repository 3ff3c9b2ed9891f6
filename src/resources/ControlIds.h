// The ids of the dialog templates and their controls, for the templates and for the code
// that drives them: each id defined here once.
#pragma once

// The main window, template 102.
namespace MainControl {
constexpr int TemplateId = 102;

constexpr int Close = 1;
constexpr int Help = 1000;
constexpr int About = 1004;
constexpr int Run = 1005;
constexpr int ProgressText = 1006;
constexpr int ProgressBar = 1007;
constexpr int Configure = 1008;
constexpr int Stop = 1009;
constexpr int OutputNotice = 1011;
constexpr int StatusLine = 1021;
constexpr int OpenVideo = 1080;
constexpr int OpenFolder = 1081;
} // namespace MainControl

// The About dialog, template 103.
namespace AboutControl {
constexpr int TemplateId = 103;

constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int VersionLine = 1001;
constexpr int CopyrightLine = 1002;
constexpr int WebSite = 1003;
constexpr int Support = 1004;
constexpr int Notice = 1005;
constexpr int Donation = 1006;
constexpr int UpperLine = 1052;
constexpr int LowerLine = 1053;
} // namespace AboutControl

// The Select Codec dialog, template 113.
namespace CodecControl {
constexpr int TemplateId = 113;

constexpr int CodecList = 1057;
constexpr int QualitySlider = 1058;
constexpr int QualityPercent = 1059;
constexpr int QualityLabel = 1060;
constexpr int Configure = 1008;
} // namespace CodecControl

// The Configure dialog, template 104.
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
constexpr int Preview = 1076;     // what the Difference would leave out, as a plot
// The video's own options, a group of their own.
constexpr int VideoSize = 1077;   // a list of sizes to choose from or type into
constexpr int OtherSizes = 1078;  // skip or fit pictures of another size
constexpr int FitMode = 1079;     // letterbox, crop or stretch
constexpr int VideoFormat = 1080; // the container
constexpr int AppendPictures = 1081;
} // namespace ConfigureControl
