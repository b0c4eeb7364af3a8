// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What an upload window tells the user of a run of several pages: the title's page part and the
// strip with each page's reply and the sum of every page. Both systems' windows use it, so that a
// run reads the same whichever of them posts it.

#include "reply/reply_reader.h"

#include <QString>
#include <chrono>

namespace browser {

// The window's captions: the service's name, the window's title, the title while the service answers.
QString serviceName();
QString uploadCaption();
QString connectingCaption();

// The sum of every page of a run answered so far.
struct PageSum {
    int added = 0;
    int duplicates = 0;
    int refused = 0;
    int registeredNothing = 0; // pages with no answer, another page, or an Error line
    void add(const reply::UploadOutcome& outcome);
};

// Where the run stands, for the title.
enum class RunState {
    UnderWay, // a page is posted or answered, and more may follow
    Waiting,  // the next page waits for the interval to pass
    Closing,  // the window closes once the page under way is answered
    Ended,    // no page follows the last one answered
};

// The title's page part ("（2/3ページ）"), empty for a run of one page. page: the page posted last,
// or the one waiting; left: the wait still to go (rounded up to whole seconds).
QString pageTag(int page, int pageCount, RunState state, std::chrono::milliseconds left = {});

// The strip of a run of several pages: the page's own text, then the sum of every page so far.
// note: a line before the sum.
QString pageStrip(int page, int pageCount, const PageSum& sum, const QString& pageText, const QString& note = {});

// The strip's texts of a run's steps.
QString pagePostedText();                            // a page is on its way
QString unreadablePageText(int page, int pageCount); // a page asked for has no form to post
QString restNotSentNote(int pagesLeft);              // the run ends before its last page
QString closingWaitText();                           // a close waits for the page under way
QString closingNowText();                            // its answer came: the window closes

} // namespace browser
