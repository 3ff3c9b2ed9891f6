/*
 * Takes the four endpoint texts from macros that the build must define.
 */
#include "resources/Endpoints.h"

const char* const WebSiteLink = KINOLOOM_WEBSITE_LINK;
const char* const SupportAddress = KINOLOOM_SUPPORT_ADDRESS;
const char* const NoticeAddress = KINOLOOM_NOTICE_ADDRESS;
const char* const DonationLink = KINOLOOM_DONATION_LINK;
