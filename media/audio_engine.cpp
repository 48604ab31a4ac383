#include "media/audio_engine.h"
