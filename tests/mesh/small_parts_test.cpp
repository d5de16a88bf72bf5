// Separate pieces through the real binary: an eye whose loss would be a
// larger change than the level's own error comes back as a coarse version
// of its own, within the level's target; a piece far smaller than that
// error is let go, as without the pass.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/run/small_parts.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

const double kPi = 3.14159265358979323846;
// Where the eye sits: just off the unit sphere's surface.
const double kEye[3] = {0.3, 0.3, 0.95};

// A closed UV sphere of positions only, each pole one vertex, as OBJ lines
// numbered from first (1-based).
std::string sphere_lines(const double centre[3], double radius, int rings, int segments, size_t first) {
    std::string text;
    char line[96];
    auto vertex = [&](double x, double y, double z) {
        std::snprintf(line, sizeof(line), "v %.9g %.9g %.9g\n", centre[0] + radius * x, centre[1] + radius * y,
                      centre[2] + radius * z);
        text += line;
    };
    vertex(0, 1, 0);
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            double theta = kPi * r / rings, phi = 2 * kPi * s / segments;
            vertex(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        }
    vertex(0, -1, 0);
    size_t last = first + 1 + static_cast<size_t>((rings - 1) * segments);
    auto at = [&](int r, int s) {
        return r == 0 ? first : r == rings ? last : first + 1 + static_cast<size_t>((r - 1) * segments + s % segments);
    };
    auto face = [&](size_t a, size_t b, size_t c) {
        text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            if (r > 0)
                face(at(r, s), at(r + 1, s), at(r, s + 1));
            if (r < rings - 1)
                face(at(r + 1, s), at(r + 1, s + 1), at(r, s + 1));
        }
    return text;
}

// A unit sphere (2208 triangles) with an eye of radius eye_radius (224
// triangles) apart from it.
std::string body_and_eye(double eye_radius) {
    const double body[3] = {0, 0, 0}, eye[3] = {kEye[0], kEye[1], kEye[2] + eye_radius};
    return sphere_lines(body, 1.0, 24, 48, 1) + sphere_lines(eye, eye_radius, 8, 16, 1 + 23 * 48 + 2);
}

// Triangles of a level whose corners all lie on the eye.
size_t eye_triangles(const qelt_mesh_test::ObjMesh& level, double eye_radius) {
    size_t count = 0;
    for (size_t t = 0; t + 2 < level.corners.size(); t += 3) {
        bool on_eye = true;
        for (size_t c = 0; c < 3; ++c) {
            const std::vector<float>& p = level.corners[t + c].values;
            double dx = p[0] - kEye[0], dy = p[1] - kEye[1], dz = p[2] - kEye[2] - eye_radius;
            on_eye = on_eye && std::sqrt(dx * dx + dy * dy + dz * dz) < 1.01 * eye_radius;
        }
        count += on_eye;
    }
    return count;
}

TEST(SmallParts, NoticeablePiecesComeBackWithinTheTarget) {
    struct Case {
        double eye_radius;
        std::vector<std::string> flags;
        size_t least, most;  // eye triangles in the level
    };
    const Case cases[] = {
        // At 2 % the simplifier spends this eye (2 of its triangles left)
        // while it is several times the level's error across.
        {0.15, {"--small-part-size", "2"}, qelt_mesh::kLostPieceTriangles, qelt_mesh::kPieceTriangles},
        {0.15, {}, 0, qelt_mesh::kLostPieceTriangles - 1},  // off by default
        // About as large as the level's error: let go.
        {0.02, {"--small-part-size=2"}, 0, 0},
    };
    for (const Case& c : cases) {
        qelt_mesh_test::TempDir dir;
        std::string input = dir.file("eye.obj");
        qelt_mesh_test::write_file(input, body_and_eye(c.eye_radius));
        std::vector<std::string> args = c.flags;
        args.insert(args.end(), {"--lods", "0.02", "-o", dir.path(), input});
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
        ASSERT_EQ(result.status, 0) << result.err;
        qelt_mesh_test::ObjMesh level =
            qelt_mesh_test::read_obj_text(qelt_mesh_test::read_file_bytes(dir.file("eye_lod1.obj")));
        ASSERT_TRUE(level.ok);
        size_t eye = eye_triangles(level, c.eye_radius), triangles = level.corners.size() / 3;
        std::string what = std::to_string(c.eye_radius) + (c.flags.empty() ? "" : " " + c.flags[0]);
        EXPECT_GE(eye, c.least) << what;
        EXPECT_LE(eye, c.most) << what;
        // 2 % of 2432: the body gave up what the eye took back.
        EXPECT_NEAR(static_cast<double>(triangles), 0.02 * 2432, 0.1 * 0.02 * 2432) << what;
    }
}

}  // namespace
