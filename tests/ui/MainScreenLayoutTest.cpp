// Where resized puts every child of the main screen.
#include "MainScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace trevanta;
using namespace trevanta::mainscreen;

namespace
{
    // The child is a plain pointer into a Screen, so a row is valid only as long as that Screen
    // lives. The rectangle is relative to the main component, as getBounds gives it.
    struct Placement
    {
        const char* name;
        juce::Component* child;
        juce::Rectangle<int> expected;
    };
}

TEST (MainScreenLayout, EveryChildOnItsRectangleAtTheStartUpSize)
{
    Screen mc;
    // The rectangles below hold for 1180 x 780 alone, so another start-up size ends the test here
    // instead of failing row after row.
    ASSERT_EQ (mc->getBounds().getWidth(), 1180);
    ASSERT_EQ (mc->getBounds().getHeight(), 780);

    // The ride view and the cut view share one rectangle. In the controls card the gap is 13:
    // TARGET at 30 is 94 wide, so AMOUNT starts at 30 + 94 + 13 = 137. TARGET is 22 shorter than
    // the other knobs to make room for AUTO, which starts at 626 + 104 = 730 and ends level with
    // them at 752.
    const Placement table[] = {
        { "SETTINGS",         &mc->settingsButton,        { 1068, 20, 96, 32 } },
        { "OPEN SET",         &mc->openButton,            { 960, 20, 100, 32 } },
        { "ride view",        &mc->rideView,              { 16, 110, 968, 426 } },
        { "cut view",         &mc->cutView,               { 16, 110, 968, 426 } },
        { "output meter",     &mc->outputMeter,           { 996, 72, 168, 464 } },
        { "RIDE tab",         &mc->rideTab,               { 16, 74, 110, 26 } },
        { "BEFORE / AFTER",   &mc->compareTab,            { 126, 74, 150, 26 } },
        { "CUT LEFT / RIGHT", &mc->cutTab,                { 276, 74, 170, 26 } },
        { "update banner",    &mc->updateNotice,          { 466, 72, 518, 30 } },
        { "play button",      &mc->playButton,            { 30, 554, 44, 44 } },
        { "ORIGINAL",         &mc->originalButton,        { 274, 560, 116, 32 } },
        { "LEVELED",          &mc->leveledButton,         { 390, 560, 116, 32 } },
        { "EXPORT",           &mc->exportButton,          { 1000, 557, 150, 38 } },
        { "format button",    &mc->formatButton,          { 864, 561, 128, 30 } },
        { "SHOW IN EXPLORER", &mc->showInExplorerButton,  { 704, 561, 150, 30 } },
        { "TARGET",           &mc->targetKnob,            { 30, 626, 94, 104 } },
        { "AUTO",             &mc->autoButton,            { 48, 730, 58, 22 } },
        { "AMOUNT",           &mc->amountKnob,            { 137, 626, 94, 126 } },
        { "RANGE",            &mc->rangeKnob,             { 244, 626, 94, 126 } },
        { "SMOOTH",           &mc->rideStyleButtons[0],   { 351, 648, 104, 24 } },
        { "NORMAL",           &mc->rideStyleButtons[1],   { 351, 679, 104, 24 } },
        { "TIGHT",            &mc->rideStyleButtons[2],   { 351, 710, 104, 24 } },
        { "LIMIT",            &mc->limitKnob,             { 468, 626, 94, 126 } },
        { "CEILING",          &mc->ceilingKnob,           { 575, 626, 94, 126 } },
        { "IN",               &mc->fadeInKnob,            { 682, 648, 96, 44 } },
        { "OUT",              &mc->fadeOutKnob,           { 682, 700, 96, 44 } },
        { "busy overlay",     &mc->busyOverlay,           { 16, 72, 1148, 464 } },
    };

    for (const auto& row : table)
        EXPECT_EQ (row.child->getBounds(), row.expected) << row.name;

    // The painted areas the mouse handler and the repaints use.
    EXPECT_EQ (mc->getMainArea(), juce::Rectangle<int> (16, 72, 1148, 464));
    EXPECT_EQ (mc->getInfoRowArea(), juce::Rectangle<int> (16, 548, 1148, 56));
    // The card ends at 16 + 776 = 792 and the result panel starts 12 further right, at 804. The
    // panel ends at 1164, the right edge of the main area.
    EXPECT_EQ (mc->getControlsCardArea(), juce::Rectangle<int> (16, 614, 776, 150));
    EXPECT_EQ (mc->getResultPanelArea(), juce::Rectangle<int> (804, 614, 360, 150));
    EXPECT_EQ (mc->getHeaderBand(), juce::Rectangle<int> (16, 0, 1148, 72));
}

TEST (MainScreenLayout, WideWindowKeepsTheKnobsAt94AndWidensTheGaps)
{
    // Seven columns share the inner width: five knobs of 94, the style buttons of 104 and the
    // fades of 96, together 670 or 5 * 134. The remaining 1168 - 670 = 498 is split over the six
    // gaps between them.
    Screen mc;
    mc->setSize (1600, 780);

    // Inner controls width 1600 - 432 = 1168: gaps of (1168 - 5 * 134) / 6 = 83.
    const int gap = 83;
    const Knob* knobs[] = { &mc->targetKnob, &mc->amountKnob, &mc->rangeKnob, &mc->limitKnob, &mc->ceilingKnob };
    for (auto* knob : knobs)
        EXPECT_EQ (knob->getWidth(), 94);

    EXPECT_EQ (mc->targetKnob.getX(), 30);
    EXPECT_EQ (mc->amountKnob.getX(), 30 + 94 + gap);
    EXPECT_EQ (mc->rangeKnob.getX(), 30 + 2 * (94 + gap));
    // The style buttons are the fourth column, after three knobs: 30 + 3 * 177 = 561.
    EXPECT_EQ (mc->rideStyleButtons[0].getX(), 30 + 3 * (94 + gap));
    // The column before this knob is 104 wide, not 94, so the step is 104 + 83 = 187 and the knob
    // stands at 748.
    EXPECT_EQ (mc->limitKnob.getX(), 30 + 3 * (94 + gap) + 104 + gap);
    EXPECT_EQ (mc->ceilingKnob.getX(), mc->limitKnob.getX() + 94 + gap);
    // This comes to 1102. With its width of 96 the last column ends at 1198, which is 30 + 1168,
    // so the gaps use up the inner width exactly.
    EXPECT_EQ (mc->fadeInKnob.getX(), mc->ceilingKnob.getX() + 94 + gap);

    // The right-hand parts follow the right edge.
    EXPECT_EQ (mc->exportButton.getBounds(), juce::Rectangle<int> (1420, 557, 150, 38));
    // The window is 1600 - 1180 = 420 wider than at start-up, so x goes from 996 to 1416 while the
    // size stays the same.
    EXPECT_EQ (mc->outputMeter.getBounds(), juce::Rectangle<int> (1416, 72, 168, 464));
    EXPECT_EQ (mc->getResultPanelArea(), juce::Rectangle<int> (1224, 614, 360, 150));
}

TEST (MainScreenLayout, NothingGoesNegativeBelowTheMinimumSize)
{
    Screen mc;

    // At 40 x 30 the window is lower than the 72 px header and hardly wider than the 16 px
    // margins, so a plain subtraction in the layout would give negative sizes.
    for (auto size : { juce::Point<int> (1000, 600), juce::Point<int> (600, 400), juce::Point<int> (40, 30) })
    {
        mc->setSize (size.x, size.y);
        // Walks the real child list instead of a table, so a child added later is covered too.
        for (auto* child : mc->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << size.toString() << " " << child->getName();
            EXPECT_GE (child->getHeight(), 0) << size.toString() << " " << child->getName();
        }
    }

    // At the window's minimum the knobs shrink to fit: (1000 - 432 - 236) / 5 = 66.
    mc->setSize (1000, 600);
    // The division gives 66.4, and whole pixels make it 66. The same screen was 40 x 30 just
    // before, so this also shows that the layout recovers from a tiny size.
    EXPECT_EQ (mc->targetKnob.getWidth(), 66);
    // The fades are the last column, so if they end inside the card, the columns before them have
    // not pushed the row out of it.
    EXPECT_LE (mc->fadeOutKnob.getRight(), mc->getControlsCardArea().getRight());
}
