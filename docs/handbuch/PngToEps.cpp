// png-to-eps IN.png OUT.eps: a PNG as an EPS picture for the manual's
// PostScript, drawn with cairo at 96 pixels per inch.
#include <cairo-ps.h>
#include <cairo.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png-to-eps IN.png OUT.eps\n");
        // Exit status 2 for wrong usage, 1 for a picture that cannot be read or an EPS that cannot
        // be written, 0 on success.
        return 2;
    }
    cairo_surface_t* picture = cairo_image_surface_create_from_png(argv[1]);
    // cairo reports a failed load through the surface status rather than a null pointer, so the
    // error surface is still destroyed.
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "png-to-eps: cannot read %s\n", argv[1]);
        cairo_surface_destroy(picture);
        return 1;
    }
    // PostScript counts 72 points per inch; at 96 pixels per inch a 960 x 480 picture becomes 720
    // x 360 points.
    const double scale = 72.0 / 96.0;
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    cairo_surface_t* eps = cairo_ps_surface_create(argv[2], width * scale, height * scale);
    cairo_ps_surface_set_eps(eps, 1);
    cairo_t* cr = cairo_create(eps);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishing flushes the EPS to the file, so the status read next also covers write errors.
    cairo_surface_finish(eps);
    const bool ok = cairo_surface_status(eps) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(eps);
    cairo_surface_destroy(picture);
    return ok ? 0 : 1;
}
