#!/usr/bin/env bash
# Cross-builds static libcurl (Schannel), libzip and PCRE2 for Windows x64
# from Debian's own source packages, so the Windows build needs no registry
# other than Debian's and no prebuilt binaries.
#
# Usage:  PREFIX=$(scripts/windows-deps.sh)
#   The last line on stdout is the install prefix; everything else goes to
#   stderr. The prefix holds include/, lib/, link-libs.txt (what to pass as
#   -l, in order, one per line) and defines.txt (what to pass as -D).
#
# Environment:
#   KT_WINDEPS_CACHE    cache root (default /var/cache/kestrune/windeps)
#   KT_WINDEPS_REFRESH  1 = re-read Debian's source index even if a build for
#                       the last known versions is cached
#   KT_WINDEPS_RUN_WINE 1 = also run the check program under wine
set -euo pipefail
shopt -s inherit_errexit

# stdout is reserved for the prefix so that $(...) captures only that.
exec 3>&1 1>&2

script_path=$(readlink -f "${BASH_SOURCE[0]}")
repo_root=$(cd "$(dirname "$script_path")/.." && pwd)
toolchain=$repo_root/cmake/mingw-w64-x86_64.cmake
cache_root=${KT_WINDEPS_CACHE:-/var/cache/kestrune/windeps}
triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
sysroot=/usr/$triplet
jobs=$(nproc)
apt_dir=$cache_root/.apt
resolved_file=$apt_dir/resolved
src_packages=(pcre2 libzip curl)

# Order matters for static linking: users before the libraries they use.
# No secur32: curl loads SSPI at run time. No winmm: curl's CMake asks for it
# but nothing references it. advapi32 is a GCC default, but listed for
# linkers that do not add it (libzip's random numbers need it).
link_libs=(curl zip pcre2-8 z ws2_32 crypt32 bcrypt advapi32)
# Not ZIP_STATIC: the installed zipconf.h defines it already, and passing it
# again makes GCC warn about a redefinition.
defines=(CURL_STATICLIB PCRE2_STATIC PCRE2_CODE_UNIT_WIDTH=8)

host_packages=(
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
    dpkg-dev cmake ninja-build make
)

# Anything in here changes the produced binaries, so it is part of the key.
fingerprint_packages=(
    gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev cmake
)

# DLLs that every Windows x64 installation has; anything else imported by the
# check program means a dependency leaked in as a DLL.
system_dll_re='^(kernel32|msvcrt|ws2_32|crypt32|bcrypt|secur32|advapi32|user32)\.dll$'

workdir=
staging=

log() { printf 'windows-deps: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

# shellcheck disable=SC2317  # reached only through the EXIT trap
cleanup() {
    local rc=$?
    if [[ -n $workdir ]]; then rm -rf "$workdir"; fi
    if [[ -n $staging ]]; then rm -rf "$staging"; fi
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Build output is long and rarely interesting; it is only shown on failure.
run_logged() {
    local name=$1
    shift
    local logf=$workdir/logs/$name.log
    mkdir -p "$workdir/logs"
    if ! "$@" >>"$logf" 2>&1; then
        log "$name failed: $*"
        tail -n 80 "$logf" >&2
        exit 1
    fi
}

ensure_host_packages() {
    local p status missing=()
    # One dpkg-query for all packages keeps the cached path fast.
    status=$'\n'$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${host_packages[@]}" 2>/dev/null || true)$'\n'
    for p in "${host_packages[@]}"; do
        if [[ $status != *$'\n'"$p installed"$'\n'* ]]; then missing+=("$p"); fi
    done
    if ((${#missing[@]} == 0)); then return 0; fi
    [[ $EUID -eq 0 ]] || die "missing packages (run as root to install): ${missing[*]}"
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine may have empty or stale package lists.
    if ! apt-get install -y --no-install-recommends "${missing[@]}" >&2; then
        apt-get update >&2
        apt-get install -y --no-install-recommends "${missing[@]}" >&2
    fi
}

sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }

toolchain_fingerprint() {
    dpkg-query -W -f='${Package}=${Version}\n' "${fingerprint_packages[@]}"
    printf 'script=%s\n' "$(sha256_of "$script_path")"
    printf 'toolchain-file=%s\n' "$(sha256_of "$toolchain")"
}

key_material() {
    cat "$resolved_file"
    toolchain_fingerprint
}

# Readable versions first so that a person can tell cached builds apart.
compute_key() {
    local pkg ver name=""
    while read -r pkg ver; do
        name+="${pkg}-${ver}_"
    done <"$resolved_file"
    printf '%s%s\n' "${name//:/-}" "$(key_material | sha256sum | cut -c1-16)"
}

is_complete() { [[ -f $1/.complete ]]; }

finish() {
    log "prefix: $1"
    printf '%s\n' "$1" >&3
    exit 0
}

# --- Debian source entries ---------------------------------------------------
#
# deb-src entries are derived from the machine's own deb entries rather than
# written down anywhere, so whichever mirror the machine uses is used, and the
# system's apt configuration is left untouched. Third-party repositories are
# skipped: they rarely publish sources and would make the update fail.

debian_keyring_re='^/usr/share/keyrings/debian-archive-[^/]*\.gpg$'

one_line_to_src() {
    awk -v keyre="$debian_keyring_re" '
        /^[ \t]*deb[ \t]/ {
            line = $0
            sub(/^[ \t]*deb/, "deb-src", line)
            if (line ~ /cdrom:/) next
            if (match(line, /signed-by=[^] \t]*/)) {
                key = substr(line, RSTART + 10, RLENGTH - 10)
                if (key !~ keyre) next
            }
            print line
        }'
}

deb822_to_src() {
    awk -v keyre="$debian_keyring_re" '
        BEGIN { RS = ""; FS = "\n" }
        {
            types = ""; enabled = "yes"; signed = ""; signed_lines = 0
            out = ""; field = ""
            for (i = 1; i <= NF; i++) {
                l = $i
                if (l ~ /^#/) continue
                if (l ~ /^[ \t]/) {
                    if (field == "signed-by") signed_lines++
                    out = out l "\n"
                    continue
                }
                field = tolower(l); sub(/:.*/, "", field)
                value = l; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
                if (field == "types") { types = " " value " "; l = "Types: deb-src" }
                else if (field == "enabled") enabled = tolower(value)
                else if (field == "signed-by") signed = value
                out = out l "\n"
            }
            if (types !~ /[ \t]deb[ \t]/ || enabled == "no") next
            if (signed_lines > 0 || (signed != "" && signed !~ keyre)) next
            printf "%s\n", out
        }'
}

derive_source_entries() {
    local out=$1 f
    mkdir -p "$out"
    {
        if [[ -f /etc/apt/sources.list ]]; then one_line_to_src </etc/apt/sources.list; fi
        for f in /etc/apt/sources.list.d/*.list; do
            if [[ -f $f ]]; then one_line_to_src <"$f"; fi
        done
    } >"$out/debian-src.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        if [[ -f $f ]]; then deb822_to_src <"$f"; fi
    done >"$out/debian-src.sources"
    if [[ ! -s $out/debian-src.list && ! -s $out/debian-src.sources ]]; then
        die "no Debian entries found in /etc/apt/sources.list{,.d/} to derive deb-src from"
    fi
}

apt_opts=(
    -q
    -o Dir::Etc::SourceList=/dev/null
    -o "Dir::Etc::SourceParts=$apt_dir/sources.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o Dir::Cache::pkgcache=
    -o Dir::Cache::srcpkgcache=
    -o APT::Get::Only-Source=true
)

prepare_apt_state() {
    local fresh=$apt_dir/sources.d.new
    rm -rf "$fresh"
    derive_source_entries "$fresh"
    if ! diff -r -q "$fresh" "$apt_dir/sources.d" >/dev/null 2>&1; then
        rm -rf "$apt_dir/sources.d" "$apt_dir/lists" "$resolved_file"
        mv "$fresh" "$apt_dir/sources.d"
    else
        rm -rf "$fresh"
    fi
    mkdir -p "$apt_dir/lists/partial"
    log "updating Debian source index"
    if ! run_apt_logged apt-update apt-get "${apt_opts[@]}" update; then
        grep -E '^(E|W):' "$workdir/logs/apt-update.log" | tail -n 20 >&2 || true
        log "warning: the source index update failed; trying with what there is"
    fi
}

# Like run_logged, but a failure is the caller's to handle.
run_apt_logged() {
    local name=$1
    shift
    local logf=$workdir/logs/$name.log
    mkdir -p "$workdir/logs"
    "$@" >"$logf" 2>&1
}

versions_newest_first() {
    local -a vs=()
    local v t i j
    while IFS= read -r v; do
        if [[ -n $v ]]; then vs+=("$v"); fi
    done
    for ((i = 1; i < ${#vs[@]}; i++)); do
        t=${vs[i]}
        j=$i
        while ((j > 0)) && dpkg --compare-versions "${vs[j - 1]}" lt "$t"; do
            vs[j]=${vs[j - 1]}
            j=$((j - 1))
        done
        vs[j]=$t
    done
    if ((${#vs[@]})); then printf '%s\n' "${vs[@]}"; fi
}

# Debian's registry here does not always serve every version its index lists
# (seen: a security update whose .dsc was missing), so older versions are
# tried in turn. Prints the version that was fetched and unpacks it to $2.
fetch_source() {
    local pkg=$1 dest=$2 v dl=$workdir/download/$1
    local -a candidates
    mapfile -t candidates < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$pkg" 2>/dev/null |
        sed -n 's/^Version: //p' | sort -u | versions_newest_first)
    ((${#candidates[@]})) || die "Debian's source index has no package '$pkg'"
    for v in "${candidates[@]}"; do
        rm -rf "$dl"
        mkdir -p "$dl"
        # apt downloads as _apt and otherwise warns that it could not drop privileges.
        if id -u _apt >/dev/null 2>&1; then chown _apt "$dl"; fi
        if (cd "$dl" && run_apt_logged "fetch-$pkg" apt-get "${apt_opts[@]}" source --download-only "$pkg=$v"); then
            run_logged "unpack-$pkg" dpkg-source -x "$dl"/*.dsc "$dest"
            printf '%s\n' "$v"
            return 0
        fi
        log "$pkg $v could not be downloaded ($(grep -m1 -oE '[45][0-9]{2} +[A-Z][A-Za-z ]*[a-z]' "$workdir/logs/fetch-$pkg.log" || echo 'no HTTP status'))"
    done
    tail -n 20 "$workdir/logs/fetch-$pkg.log" >&2
    die "no version of '$pkg' could be downloaded"
}

# --- builds ------------------------------------------------------------------

cmake_project() {
    local name=$1 srcdir=$2 destdir=$3 prefix=$4
    shift 4
    local bdir=$workdir/build/$name start=$SECONDS
    log "building $name"
    run_logged "$name-configure" cmake -S "$srcdir" -B "$bdir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib \
        -DBUILD_SHARED_LIBS=OFF \
        -DZLIB_INCLUDE_DIR="$sysroot/include" \
        -DZLIB_LIBRARY="$sysroot/lib/libz.a" \
        "$@"
    local configured=$SECONDS
    run_logged "$name-build" cmake --build "$bdir" -j "$jobs"
    run_logged "$name-install" env DESTDIR="$destdir" cmake --install "$bdir"
    log "built $name in $((SECONDS - start)) s (configure $((configured - start)) s)"
}

build_all() {
    local src=$1 destdir=$2 prefix=$3
    # CMake finds the host's pkg-config, which would otherwise offer the
    # host's Linux libraries to the Windows build.
    export PKG_CONFIG_LIBDIR=$sysroot/lib/pkgconfig PKG_CONFIG_PATH=

    cmake_project pcre2 "$src/pcre2" "$destdir" "$prefix" \
        -DBUILD_STATIC_LIBS=ON \
        -DPCRE2_BUILD_PCRE2_8=ON \
        -DPCRE2_BUILD_PCRE2_16=OFF \
        -DPCRE2_BUILD_PCRE2_32=OFF \
        -DPCRE2_SUPPORT_UNICODE=ON \
        -DPCRE2_SUPPORT_JIT=OFF \
        -DPCRE2_BUILD_PCRE2GREP=OFF \
        -DPCRE2_BUILD_TESTS=OFF \
        -DPCRE2_SUPPORT_LIBBZ2=OFF \
        -DPCRE2_SUPPORT_LIBZ=OFF \
        -DPCRE2_SUPPORT_LIBEDIT=OFF \
        -DPCRE2_SUPPORT_LIBREADLINE=OFF \
        -DPCRE2_SHOW_REPORT=OFF

    # ENABLE_ZSTD is unknown to 1.7.3 but keeps zstd out should the source
    # package move to a release that has it.
    cmake_project libzip "$src/libzip" "$destdir" "$prefix" \
        -DENABLE_COMMONCRYPTO=OFF \
        -DENABLE_GNUTLS=OFF \
        -DENABLE_MBEDTLS=OFF \
        -DENABLE_OPENSSL=OFF \
        -DENABLE_WINDOWS_CRYPTO=OFF \
        -DENABLE_BZIP2=OFF \
        -DENABLE_LZMA=OFF \
        -DENABLE_ZSTD=OFF \
        -DBUILD_TOOLS=OFF \
        -DBUILD_REGRESS=OFF \
        -DBUILD_EXAMPLES=OFF \
        -DBUILD_DOC=OFF

    # CMake rather than autotools: for its GnuTLS and NSS flavours Debian's
    # curl patches edit Makefile.am, renaming the library and forcing an
    # automake rerun; CMake does not read those files.
    # CA bundle detection is off because it would bake a path of the build
    # machine into the library; Schannel uses the Windows certificate store.
    cmake_project curl "$src/curl" "$destdir" "$prefix" \
        -DBUILD_CURL_EXE=OFF \
        -DBUILD_TESTING=OFF \
        -DENABLE_MANUAL=OFF \
        -DCURL_USE_SCHANNEL=ON \
        -DCURL_USE_OPENSSL=OFF \
        -DCURL_USE_MBEDTLS=OFF \
        -DCURL_USE_BEARSSL=OFF \
        -DCURL_USE_NSS=OFF \
        -DCURL_USE_WOLFSSL=OFF \
        -DCURL_CA_BUNDLE=none \
        -DCURL_CA_PATH=none \
        -DCURL_USE_LIBPSL=OFF \
        -DCURL_USE_LIBSSH2=OFF \
        -DCURL_USE_LIBSSH=OFF \
        -DCURL_USE_GSSAPI=OFF \
        -DCURL_BROTLI=OFF \
        -DCURL_ZSTD=OFF \
        -DUSE_LIBIDN2=OFF \
        -DUSE_WIN32_IDN=OFF \
        -DUSE_NGHTTP2=OFF \
        -DUSE_NGTCP2=OFF \
        -DUSE_QUICHE=OFF \
        -DUSE_MSH3=OFF \
        -DENABLE_ARES=OFF \
        -DHTTP_ONLY=ON \
        -DCURL_DISABLE_DICT=ON \
        -DCURL_DISABLE_FILE=ON \
        -DCURL_DISABLE_FTP=ON \
        -DCURL_DISABLE_GOPHER=ON \
        -DCURL_DISABLE_IMAP=ON \
        -DCURL_DISABLE_LDAP=ON \
        -DCURL_DISABLE_LDAPS=ON \
        -DCURL_DISABLE_MQTT=ON \
        -DCURL_DISABLE_POP3=ON \
        -DCURL_DISABLE_RTSP=ON \
        -DCURL_DISABLE_SMB=ON \
        -DCURL_DISABLE_SMTP=ON \
        -DCURL_DISABLE_TELNET=ON \
        -DCURL_DISABLE_TFTP=ON \
        -DPICKY_COMPILER=OFF

    # A libz.a inside the prefix wins over the sysroot's libz.dll.a, so -lz
    # links zlib in statically even without -static.
    cp "$sysroot/lib/libz.a" "$destdir$prefix/lib/"
    rm -rf "$destdir$prefix/man" "$destdir$prefix/share/man" "$destdir$prefix/share/doc"
    printf '%s\n' "${link_libs[@]}" >"$destdir$prefix/link-libs.txt"
    printf '%s\n' "${defines[@]}" >"$destdir$prefix/defines.txt"
}

# --- verification ------------------------------------------------------------

write_check_program() {
    cat >"$1" <<'EOF'
#include <curl/curl.h>
#include <pcre2.h>
#include <zip.h>

#include <stdio.h>
#include <string.h>

static int fail(const char *what)
{
    fprintf(stderr, "check failed: %s\n", what);
    return 1;
}

static int check_curl(void)
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (info->ssl_version == NULL || strstr(info->ssl_version, "Schannel") == NULL)
        return fail("curl is not built with Schannel");
    if (info->libz_version == NULL)
        return fail("curl is not built with zlib");
    for (const char *const *p = info->protocols; *p != NULL; ++p)
        if (strcmp(*p, "http") != 0 && strcmp(*p, "https") != 0)
            return fail("curl supports a protocol other than HTTP(S)");
    printf("%s\n", curl_version());
    return 0;
}

static int check_pcre2(void)
{
    int err;
    PCRE2_SIZE offset;
    pcre2_code *re = pcre2_compile((PCRE2_SPTR) "^[a-f0-9]{24}$", PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF, &err, &offset, NULL);
    if (re == NULL)
        return fail("pcre2_compile");
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(re, NULL);
    int good = pcre2_match(re, (PCRE2_SPTR) "5f3c2b1a0e9d8c7b6a594837", PCRE2_ZERO_TERMINATED,
                           0, 0, md, NULL);
    int bad = pcre2_match(re, (PCRE2_SPTR) "5f3c2b1a0e9d8c7b6a59483g", PCRE2_ZERO_TERMINATED,
                          0, 0, md, NULL);
    /* Invalid UTF-8 is only rejected when UTF support is really compiled in. */
    int invalid = pcre2_match(re, (PCRE2_SPTR) "5f3c2b1a0e9d8c7b6a59483\xff", PCRE2_ZERO_TERMINATED,
                              0, 0, md, NULL);
    pcre2_match_data_free(md);
    pcre2_code_free(re);
    if (good != 1 || bad != PCRE2_ERROR_NOMATCH || invalid >= PCRE2_ERROR_NOMATCH)
        return fail("pcre2_match");
    printf("pcre2 ok\n");
    return 0;
}

/* Round-trips a deflated entry through an in-memory archive, which needs a
 * working zlib underneath. */
static int check_zip(void)
{
    static char text[8192];
    for (size_t i = 0; i < sizeof text; ++i)
        text[i] = "kestrune"[i % 8];

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *mem = zip_source_buffer_create(NULL, 0, 0, &error);
    if (mem == NULL)
        return fail("zip_source_buffer_create");
    zip_source_keep(mem);
    zip_t *za = zip_open_from_source(mem, ZIP_TRUNCATE, &error);
    if (za == NULL)
        return fail("zip_open_from_source (write)");
    zip_source_t *entry = zip_source_buffer(za, text, sizeof text, 0);
    zip_int64_t index = zip_file_add(za, "mod.lua", entry, ZIP_FL_ENC_UTF_8);
    if (index < 0 || zip_set_file_compression(za, (zip_uint64_t) index, ZIP_CM_DEFLATE, 9) < 0)
        return fail("zip_file_add");
    if (zip_close(za) < 0)
        return fail("zip_close");

    /* Each open takes over one reference, so one is kept back for ourselves. */
    zip_source_keep(mem);
    za = zip_open_from_source(mem, ZIP_RDONLY, &error);
    if (za == NULL)
        return fail("zip_open_from_source (read)");
    zip_stat_t st;
    if (zip_stat(za, "mod.lua", 0, &st) < 0 || st.comp_method != ZIP_CM_DEFLATE ||
        st.size != sizeof text || st.comp_size >= st.size)
        return fail("zip_stat");
    static char back[sizeof text];
    zip_file_t *f = zip_fopen(za, "mod.lua", 0);
    if (f == NULL || zip_fread(f, back, sizeof back) != (zip_int64_t) sizeof back ||
        memcmp(text, back, sizeof text) != 0)
        return fail("zip_fread");
    zip_fclose(f);
    zip_discard(za);
    zip_source_free(mem);
    printf("libzip %s ok\n", zip_libzip_version());
    return 0;
}

int main(void)
{
    return check_curl() || check_pcre2() || check_zip();
}
EOF
}

check_imports() {
    local exe=$1 dll bad=()
    while read -r dll; do
        if [[ ! ${dll,,} =~ $system_dll_re ]]; then bad+=("$dll"); fi
    done < <("$triplet-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    ((${#bad[@]} == 0)) || die "$(basename "$exe") imports non-system DLLs: ${bad[*]}"
}

verify_prefix() {
    local inst=$1 t=$workdir/verify
    local -a def_flags lib_flags
    mkdir -p "$t"
    mapfile -t def_flags < <(sed 's/^/-D/' "$inst/defines.txt")
    mapfile -t lib_flags < <(sed 's/^/-l/' "$inst/link-libs.txt")

    if find "$inst" -name '*.dll' -o -name '*.dll.a' | grep -q .; then
        die "the prefix contains DLLs or import libraries"
    fi

    write_check_program "$t/check.c"
    run_logged verify-compile "$cc" -std=c11 -O2 -Wall -Wextra -Werror "${def_flags[@]}" \
        -I"$inst/include" -c "$t/check.c" -o "$t/check.o"
    run_logged verify-link "$cc" -static -o "$t/check.exe" "$t/check.o" -L"$inst/lib" "${lib_flags[@]}"
    # Linking every object of the libraries proves link-libs.txt is complete
    # for any use of them, not just for what the check program touches.
    run_logged verify-link-whole "$cc" -static -o "$t/whole.exe" "$t/check.o" -L"$inst/lib" \
        -Wl,--whole-archive -lcurl -lzip -lpcre2-8 -Wl,--no-whole-archive "${lib_flags[@]}"
    check_imports "$t/check.exe"
    check_imports "$t/whole.exe"

    if [[ ${KT_WINDEPS_RUN_WINE:-0} == 1 ]]; then
        local wineprefix
        wineprefix=$(mktemp -d "$workdir/wine.XXXXXX")
        WINEPREFIX=$wineprefix WINEDEBUG=-all wine "$t/check.exe" >&2 ||
            die "check program failed under wine"
    fi
    log "check program builds and imports only system DLLs"
}

# --- main --------------------------------------------------------------------

main() {
    [[ -f $toolchain ]] || die "missing $toolchain"
    ensure_host_packages
    mkdir -p "$cache_root" "$apt_dir"

    local key prefix
    # The warm path must not need the network: the versions last resolved
    # stand in for the archive's until a build for them is missing.
    if [[ -s $resolved_file && ${KT_WINDEPS_REFRESH:-0} != 1 ]]; then
        key=$(compute_key)
        if is_complete "$cache_root/$key"; then finish "$cache_root/$key"; fi
    fi

    exec 9>"$cache_root/.lock"
    flock 9
    # Builds only happen under the lock, so any staging folder left now is
    # from a run that was killed.
    rm -rf "$cache_root"/*.tmp-*

    local start=$SECONDS
    workdir=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-windeps.XXXXXX")
    # apt's download sandbox user must be able to reach the download folders.
    chmod 755 "$workdir"

    prepare_apt_state
    local pkg ver resolved_new=$workdir/resolved
    : >"$resolved_new"
    mkdir -p "$workdir/src"
    for pkg in "${src_packages[@]}"; do
        ver=$(fetch_source "$pkg" "$workdir/src/$pkg")
        log "source $pkg $ver"
        printf '%s %s\n' "$pkg" "$ver" >>"$resolved_new"
    done
    mv "$resolved_new" "$resolved_file"

    key=$(compute_key)
    prefix=$cache_root/$key
    if is_complete "$prefix"; then finish "$prefix"; fi

    staging=$cache_root/$key.tmp-$$
    rm -rf "$staging"
    build_all "$workdir/src" "$staging" "$prefix"
    local inst=$staging$prefix
    key_material >"$inst/key.txt"
    verify_prefix "$inst"
    touch "$inst/.complete"

    rm -rf "$prefix"
    mv "$inst" "$prefix"
    log "built in $((SECONDS - start)) s"
    finish "$prefix"
}

main "$@"
