// The main window's side of the news threads: the three private messages
// whose handlers turn a service reply into a pop-up or the daily news window.
// Each message carries, as wParam, a reply text made by NewNoticeText; the
// handler frees it exactly once.
#pragma once

#include "launcher/ui/main_frame.h" // MSG_SHOW_NEWS_POPUP, MSG_SHOW_AD_POPUP, MSG_SHOW_DAILY_NEWS

#include <string>

class AppSettings;

WPARAM NewNoticeText(const std::string& reply);
// Takes the text back from a message's wParam (and frees it).
std::string TakeNoticeText(WPARAM wParam);

// The windows of a reply that passed the checks (status "success"; for the
// news, an address other than the stored NewsUrl).
void OpenNewsPopup(const std::string& reply, AppSettings& settings);
void OpenAdPopup(const std::string& reply, AppSettings& settings);
void OpenDailyNews(const std::string& reply, AppSettings& settings);

LRESULT OnNewsPopupMessage(WPARAM wParam, AppSettings& settings);
LRESULT OnAdPopupMessage(WPARAM wParam, AppSettings& settings);
LRESULT OnDailyNewsMessage(WPARAM wParam, AppSettings& settings);

// For the main window's message dispatch: true when uMsg was one of the three
// (then result holds the answer).
bool HandleNoticeMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, AppSettings& settings, LRESULT& result);
