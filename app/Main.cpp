// The program's entry: JUCE's application main for TrevantaApplication.
#include "app/TrevantaApplication.h"

START_JUCE_APPLICATION (trevanta::TrevantaApplication)
