/*
 * Checks that the global message functions reach the installed front end with the right captions
 * and buttons, and that questions are answered No without one.
 */
#include "foundation/frontend.h"

#include <gtest/gtest.h>

#include "support/frontend_script.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

TEST(FrontEnd, HooksUseTheirCaptionsAndScriptedAnswers) {
  qm::test::ScriptedFrontEnd fe;
  fe.answers = {qm::Answer::Yes, qm::Answer::No};
  ShowMessage("hello");
  EXPECT_TRUE(AskQuestion("one?"));
  EXPECT_FALSE(AskQuestion("two?"));
  PumpMessage();
  ASSERT_EQ(fe.boxes.size(), 3u);
  EXPECT_EQ(fe.boxes[0].caption, "Message");
  EXPECT_EQ(fe.boxes[0].buttons, qm::Buttons::Ok);
  EXPECT_EQ(fe.boxes[1].caption, "Question");
  EXPECT_EQ(fe.boxes[1].buttons, qm::Buttons::YesNo);
  EXPECT_EQ(fe.pumps, 1);
}

TEST(FrontEnd, WithoutFrontEndEveryQuestionIsNo) {
  // The earlier front end is put back at the end, since the setting is shared by the whole
  // process.
  qm::IFrontEnd* saved = qm::SetFrontEnd(nullptr);
  EXPECT_FALSE(AskQuestion("change everything?"));
  PumpMessage();
  qm::SetFrontEnd(saved);
}

}  // namespace
