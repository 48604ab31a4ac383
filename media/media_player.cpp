#include "media/media_player.h"
