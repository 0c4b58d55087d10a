// Writes the seed corpora of the resource, database image, statement,
// controller script and clustered-mesh fuzz targets, made by the project's
// own writers (terflib, the vdb tool's image writer, the script format the
// controller tests use, qkmesh's cooker inside the target), each in
// OUTDIR/<target>/:
//   fuzz_seeds OUTDIR
#include "resource_fuzz_files.h"
#include "vdbimage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool Write(const fs::path& dir, const std::string& name, const std::vector<u8>& bytes) {
    fs::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// Database descriptions in the vdb text format: every column type, indexes,
// filters, on-demand and blob tables, deleted rows.
const char* const kImages[] = {
    "table 'TABL' rows 4\n column 'AAAA' uint 32\n column 'BBBB' int 16\n row 7 -8\n row 9 10\n",
    ("table 'RACC' rows 8\n  column 'DIRC' int 32\n  column 'NAME' string 64\n"
     "  row 3 \"Aa\"\n  row 1 \"Bb\"\n  row 2 \"Cc\"\n"),
    "table 'ONDM' rows 9 ondemand nostorage\n column 'A   ' uint 8\ntable 'EMPT' rows 0\n",
    ("table 'TWO1' rows 3\n column 'K   ' uint 8\n column 'F   ' float 32\n row 1 1.5\n row 2 -0.25\n"
     "table 'TWO2' rows 2\n column 'K   ' uint 8\n column 'T   ' string 32\n row 2 \"two\"\n"),
};

// Statements against the fuzz target's schema: 'TABA' ('KEYS' int, 'VALU'
// uint, 'NAME' text, 'RATE' float) and 'TABB' ('KEYS' int, 'BLOB' binary).
const char* const kStatements[] = {
    "select 'VALU' into \x82 from 'TABA' where 'KEYS' = \x82",
    "select count(*) into \x82 from 'TABA' where 'KEYS' > 2;select max('NAME') into \x88 from 'TABA'",
    "declare \x8a cursor for select * from 'TABA' order by 'KEYS' desc;fetch from \x8a 'KEYS' into \x82",
    "create \x8b index on 'TABA' order by 'NAME';update 'TABA' set 'RATE' = \x86 where 'NAME' = [name]",
    "insert into 'TABB' set 'KEYS' = 4 and 'BLOB' = \x88;delete from 'TABB' where 'KEYS' < \x80",
    ("select 'TABA'.'VALU' and 'TABB'.'KEYS' into \x82 from 'TABA' and 'TABB' where 'TABA'.'KEYS' = "
     "'TABB'.'KEYS'"),
    "select into 'OUTT' * from 'TABA' where 'VALU' >= 3;insert into 'TABA' * select * from 'TABA'",
    "use 'bdmg' declare \x8a fastcursor for select 'NAME' from 'TABA';fetch from \x8a",
};

// Controller scripts as the input tests write them: remotes with
// extensions, pads, repeats, pointer points and disconnections.
const char* const kScripts[] = {
    "r0 connect\n*3 r0 btn=A\n",
    "r0 connect ext=2 btn=A cbtn=ZL lstick=161,0 r1 connect btn=Home\n*3 r0 r1\n",
    "p0 btn=Up,Down,Left,Right,A,Start stick=36,-72 cstick=59,0\np0\np0 btn=Y\n",
    "r0 connect acc=-100,0,0 ir=1,1,3;2,2,3\n*20 r0\nr0 disconnect\n*5 r0\nr0 connect\n",
    "# comment\nbar=below\nr0 connect ext=1\n*5 r0 nstick=10,-10\n",
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    if (!terf::HostInit(fs::temp_directory_path().string())) return 1;
    const std::vector<Bytes> files = ResourceFuzzGoodFiles();
    for (size_t i = 0; i < files.size(); i++) {
        if (!Write(out / "resource_fuzz", "file" + std::to_string(i), files[i])) return 1;
        // An edit of good file i: one byte flipped, then the file cut.
        const std::vector<u8> edit = {1, u8(i), 20, 0, 0, 0, 0x40, 200};
        if (!Write(out / "resource_fuzz", "edit" + std::to_string(i), edit)) return 1;
    }
    for (size_t i = 0; i < sizeof(kImages) / sizeof(kImages[0]); i++) {
        vdbtool::Database db;
        vdbtool::Bytes image;
        std::string err;
        if (!vdbtool::ParseText(kImages[i], &db, &err) || !vdbtool::BuildImage(db, &image, &err)) {
            std::fprintf(stderr, "fuzz_seeds: image %zu: %s\n", i, err.c_str());
            return 1;
        }
        if (!Write(out / "vdbimg_fuzz", "image" + std::to_string(i), image)) return 1;
    }
    for (size_t i = 0; i < sizeof(kStatements) / sizeof(kStatements[0]); i++) {
        const std::string s = kStatements[i];
        if (!Write(out / "vdbstmt_fuzz", "stmt" + std::to_string(i), std::vector<u8>(s.begin(), s.end())))
            return 1;
    }
    for (size_t i = 0; i < sizeof(kScripts) / sizeof(kScripts[0]); i++) {
        const std::string s = kScripts[i];
        if (!Write(out / "inputscript_fuzz", "script" + std::to_string(i),
                   std::vector<u8>(s.begin(), s.end())))
            return 1;
    }
    // The mesh target's own cooked archives (odd first byte, then which one),
    // each whole and cut to half.
    for (u8 k = 0; k < 9; k++) {
        if (!Write(out / "qkmesh_fuzz", "cooked" + std::to_string(k), {1, k})) return 1;
        if (!Write(out / "qkmesh_fuzz", "half" + std::to_string(k), {1, k, 128})) return 1;
    }
    return 0;
}
