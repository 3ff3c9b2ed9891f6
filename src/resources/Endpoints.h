// The maker's four endpoints, fixed when the program is built (see the cache variables
// KINOLOOM_WEBSITE_LINK and friends in the top-level CMakeLists.txt).
#pragma once

extern const char* const WebSiteLink;
extern const char* const SupportAddress;
extern const char* const NoticeAddress;
extern const char* const DonationLink;
