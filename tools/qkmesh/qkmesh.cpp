// qkmesh: cook an OBJ soup into a physics archive holding one clustered
// mesh, or describe a cooked mesh. Bad arguments and refused files print why
// and exit 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "qkmeshlib.h"

namespace {

// Returns the failure exit code after printing to stderr, so a caller can end with return Usage()
// and main hands that 1 on as the exit status.
int Usage() {
    std::fprintf(stderr, "usage: qkmesh cook IN.obj -o OUT.mesh [--version 1|2] [--vertex-mode 0|1|2] "
                         "[--granularity G] [--quads] [--two-sided]\n"
                         "       qkmesh info IN.mesh\n");
    return 1;
}

// Measures the file by seeking to its end, then reads it in one call. An empty file gives an empty
// out and returns true; an empty OBJ is refused later, by qkmesh::Cook, for having no triangles.
bool ReadFile(const char* path, std::vector<u8>& out, std::string& error) {
    std::error_code ec;
    // Tested before opening because on some platforms a stream opens a directory without error and
    // only fails later. The error_code overload keeps a bad path from throwing.
    if (std::filesystem::is_directory(path, ec)) {
        error = std::string(path) + ": is a directory";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = std::string(path) + ": cannot open";
        return false;
    }
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    // tellg gives -1 when the stream cannot seek, which has to be caught before the cast to size_t
    // below.
    if (size < 0) {
        error = std::string(path) + ": not a readable file";
        return false;
    }
    if (size > (1ll << 30)) {
        error = std::string(path) + ": larger than 1 GiB";
        return false;
    }
    f.seekg(0);
    out.resize(size_t(size));
    if (size && !f.read(reinterpret_cast<char*>(out.data()), size)) {
        error = std::string(path) + ": read failed (a directory?)";
        return false;
    }
    return true;
}

// Options and the input path may come in any order. The first argument without a leading dash is
// the input, and a second one falls through to Usage. The steps then run as read, parse, cook,
// write, and each stops with exit code 1 on failure.
int Cook(int argc, char** argv) {
    const char* in = nullptr;
    const char* outPath = nullptr;
    qkmesh::CookOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances i past the value so the loop does not read it again as an option; null when the
        // option is the last argument.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "-o") {
            outPath = next();
        } else if (a == "--version") {
            const char* v = next();
            if (!v || (std::string(v) != "1" && std::string(v) != "2")) return Usage();
            o.fileVersion = u32(v[0] - '0');
        } else if (a == "--vertex-mode") {
            const char* v = next();
            if (!v || std::string(v).size() != 1 || v[0] < '0' || v[0] > '2') return Usage();
            o.vertexMode = u32(v[0] - '0');
        } else if (a == "--granularity") {
            const char* v = next();
            char* end = nullptr;
            o.granularity = v ? std::strtof(v, &end) : 0.0f;
            // strtof leaves end at the first character it could not use, so 0.1x is refused. The
            // negated comparison turns away NaN along with zero and negative values.
            if (!v || *end || !(o.granularity > 0.0f)) return Usage();
        } else if (a == "--two-sided") {
            o.twoSided = true;
        } else if (a == "--quads") {
            o.quads = true;
        } else if (!in && a[0] != '-') {
            in = argv[i];
        } else {
            return Usage();
        }
    }
    // A trailing -o without a value leaves outPath null and is caught here.
    if (!in || !outPath) return Usage();
    std::vector<u8> text;
    std::string error;
    if (!ReadFile(in, text, error)) {
        std::fprintf(stderr, "qkmesh: %s\n", error.c_str());
        return 1;
    }
    qkmesh::Soup soup;
    if (!qkmesh::ParseObj(std::string(text.begin(), text.end()), soup, error)) {
        std::fprintf(stderr, "qkmesh: %s: %s\n", in, error.c_str());
        return 1;
    }
    qkmesh::CookedMesh cooked;
    if (!qkmesh::Cook(soup, o, cooked, error)) {
        std::fprintf(stderr, "qkmesh: %s: %s\n", in, error.c_str());
        return 1;
    }
    const std::vector<u8> bytes = qkmesh::WriteArchive(cooked, o);
    // Opened only once cooking has succeeded, since opening truncates: a refused input leaves an
    // existing output file as it was.
    std::ofstream f(outPath, std::ios::binary);
    if (!f || !f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) {
        std::fprintf(stderr, "qkmesh: %s: cannot write\n", outPath);
        return 1;
    }
    // Triangles are counted in the input soup and units in the mesh, so two triangles joined into
    // one quad print as 2 triangles, 1 units.
    std::printf("%s: %zu triangles, %u units, %u clusters, %u branch nodes, %zu bytes\n", outPath,
                soup.size(), cooked.mesh->mNumUnits, cooked.mesh->mNumClusters,
                cooked.mesh->mKDTree->m_numBranchNodes, bytes.size());
    return 0;
}

// Depth and leaf sizes of the tree.
void Walk(const qk::collision::KDTree& t, const qk::collision::KDTree::NodeRef& r, u32 depth, u32& maxDepth,
          std::vector<u32>& leaves) {
    // m_content is either the BRANCH_NODE marker or, in a leaf, the number of units it holds; only
    // for a branch is m_index a node index.
    if (r.m_content != qk::collision::KDTree::BRANCH_NODE) {
        leaves.push_back(r.m_content);
        maxDepth = std::max(maxDepth, depth);
        return;
    }
    for (const auto& c : t.m_branchNodes[r.m_index].m_childRefs)
        Walk(t, c, depth + 1, maxDepth, leaves);
}

int Info(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::vector<u8> bytes;
    std::string error;
    qkmesh::CookedMesh cooked;
    if (!ReadFile(argv[2], bytes, error) || !qkmesh::ReadArchive(bytes, cooked, error)) {
        std::fprintf(stderr, "qkmesh: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    const qk::collision::ClusteredMesh& m = *cooked.mesh;
    const qkmesh::Soup soup = qkmesh::Decode(cooked);
    // Summed from the cluster headers rather than taken from mNumUnits.
    u32 units = 0;
    for (u32 c = 0; c < m.mNumClusters; ++c)
        units += m.GetCluster(c).unitCount;
    u32 depth = 0;
    std::vector<u32> leaves;
    const qk::collision::KDTree& t = *m.mKDTree;
    // A tree without branch nodes is a single leaf holding all entries, at depth 0. Otherwise the
    // root is node 0.
    if (t.m_numBranchNodes)
        Walk(t, {qk::collision::KDTree::BRANCH_NODE, 0}, 0, depth, leaves);
    else
        leaves.push_back(t.m_numEntries);
    std::map<u32, u32> surfaces;
    for (const auto& tri : soup)
        ++surfaces[tri.surface];
    // lo starts at the largest u32 so that the first leaf replaces it.
    u32 lo = ~0u, hi = 0, sum = 0;
    for (u32 l : leaves) {
        lo = std::min(lo, l);
        hi = std::max(hi, l);
        sum += l;
    }
    std::printf("clusters %u\nunits %u\ntriangles %zu\ntree depth %u\nbranch nodes %u\n", m.mNumClusters,
                units, soup.size(), depth, t.m_numBranchNodes);
    std::printf("leaves %zu (sizes %u to %u, mean %.2f)\n", leaves.size(), lo, hi,
                leaves.empty() ? 0.0 : double(sum) / double(leaves.size()));
    std::printf("surface ids");
    for (const auto& [id, n] : surfaces)
        std::printf(" %u:%u", id, n);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "cook") return Cook(argc, argv);
    if (cmd == "info") return Info(argc, argv);
    return Usage();
}
