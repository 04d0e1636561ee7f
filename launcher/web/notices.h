// The main window's side of the news threads: the three private messages
// whose handlers turn a service reply into a pop-up or the daily news window.
// Each message carries, as wParam, a reply text made by NewNoticeText; the
// handler frees it exactly once.
#pragma once

#include "uilib/ui_base.h"

#include <string>

class AppSettings;

constexpr UINT MSG_SHOW_NEWS_POPUP = 30203;
constexpr UINT MSG_SHOW_AD_POPUP = 30204;
constexpr UINT MSG_SHOW_DAILY_NEWS = 30205;

WPARAM NewNoticeText(const std::string& reply);
// Takes the text back from a message's wParam (and frees it).
std::string TakeNoticeText(WPARAM wParam);

LRESULT OnNewsPopupMessage(WPARAM wParam, AppSettings& settings);
LRESULT OnAdPopupMessage(WPARAM wParam, AppSettings& settings);
LRESULT OnDailyNewsMessage(WPARAM wParam, AppSettings& settings);

// For the main window's message dispatch: true when uMsg was one of the three
// (then result holds the answer).
bool HandleNoticeMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, AppSettings& settings, LRESULT& result);
