// The single compilation of the stb headers the GUI layer uses (truetype
// rasteriser, PNG writer). Their include directory is a system directory, so
// their own warnings stay out of our -Wall -Wextra builds.
#define STB_TRUETYPE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#include "stb_truetype.h"
