// Completion scripts. Each one asks the program itself for candidates through the hidden
// completion requests (see complete.cpp) and so completes the whole tree, every flag and the
// flags' fixed values without listing any of them.
#include <string>

#include "cli/command.h"

namespace vantrel::cli {

namespace {

// writeScript turns each @PROG@ into the program name and each @FUNC@ into its identifier form
// before the text reaches a shell. The joining loop meets "--output=json" as three pieces: "=" is
// appended to "--output" and sets glued, then "json" is appended too, so the program receives one
// word. A candidate "--output=json" then loses everything up to its first "=", because bash
// replaces "json" alone. compopt +o default undoes the "-o default" of the last line, but only
// with no candidates and bit 4 set: ":6" has that bit, ":2" does not.
constexpr const char* kBash = R"SCRIPT(# bash completion for @PROG@
#
# Source this script from ~/.bashrc, or save it where bash-completion looks for completions
# (for example /etc/bash_completion.d/@PROG@).
#
# The candidates come from "@PROG@ __completeNoDesc <words> <current word>": one per line,
# then a line ":<directive>" (bit 4: offer no file names).

__@FUNC@_complete() {
    local -a words=() candidates=()
    local i piece glued=0

    # bash splits "--flag=value" at "="; join such a flag and its value again.
    for (( i = 1; i <= COMP_CWORD; i++ )); do
        piece=${COMP_WORDS[i]}
        if (( glued )) && [[ -n $piece ]]; then
            words[${#words[@]}-1]+=$piece
            glued=0
        elif [[ $piece == "=" && ${#words[@]} -gt 0 && ${words[${#words[@]}-1]} == -* ]]; then
            words[${#words[@]}-1]+=$piece
            glued=1
        else
            words+=("$piece")
            glued=0
        fi
    done
    (( ${#words[@]} )) || words=("")

    local answer directive=0 last body="" line
    answer=$("${COMP_WORDS[0]}" __completeNoDesc "${words[@]}" 2>/dev/null)
    last=${answer##*$'\n'}
    [[ $answer == *$'\n'* ]] && body=${answer%$'\n'*}
    [[ $last =~ ^:([0-9]+)$ ]] && directive=${BASH_REMATCH[1]}
    while IFS='' read -r line; do
        [[ -n $line ]] && candidates+=("${line%%$'\t'*}")
    done <<< "$body"

    # After "--flag=" bash replaces only the text behind the "=".
    local current=${words[${#words[@]}-1]}
    if [[ $current != "${COMP_WORDS[COMP_CWORD]}" && $current == *=* ]]; then
        candidates=("${candidates[@]#*=}")
    fi

    COMPREPLY=("${candidates[@]}")
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) )); then
        compopt +o default 2>/dev/null
    fi
    return 0
}

complete -o default -F __@FUNC@_complete @PROG@
)SCRIPT";

// _describe expects "candidate:description", so colons inside the candidate are escaped and the
// first plain one separates: "host:80", a TAB and "Local" become "host\:80:Local". A last line
// that is not a colon and digits stays among the candidates and leaves directive at 0. The closing
// block serves two ways of loading: if a function named _@FUNC@ is already running, it is called
// with the arguments at hand, otherwise compdef registers it.
constexpr const char* kZsh = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
#
# Save this script as "_@PROG@" in a directory of $fpath, or source it after compinit.
#
# The candidates come from "@PROG@ __complete <words> <current word>": one per line, a TAB
# and a description after it, then a line ":<directive>" (bit 4: offer no file names).

_@FUNC@() {
  local answer line directive=0
  local -a lines candidates
  answer=$("${words[1]}" __complete "${(@)words[2,CURRENT]}" 2>/dev/null)
  lines=("${(@f)answer}")
  if [[ ${lines[-1]} == :<-> ]]; then
    directive=${lines[-1]#:}
    lines[-1]=()
  fi
  for line in "${lines[@]}"; do
    [[ -n $line ]] || continue
    if [[ $line == *$'\t'* ]]; then
      candidates+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}")
    else
      candidates+=("${line//:/\\:}")
    fi
  done
  if (( ${#candidates} )); then
    _describe -t @FUNC@-candidates '@PROG@' candidates
  elif (( ! (directive & 4) )); then
    _files
  fi
}

if [[ ${funcstack[1]} == _@FUNC@ ]]; then
  _@FUNC@ "$@"
else
  compdef _@FUNC@ @PROG@
fi
)SCRIPT";

// The function serves as the -n condition and does the work as a side effect: it fills a global
// list, which -a reads afterwards. The single quotes around that variable matter, since they delay
// its expansion until completion time; expanded at load time it would be empty. Returning 1
// switches the -f rule off, which lets file names through. "$current" is quoted so that an empty
// word still reaches the program as an argument. The SCRIPT delimiter is needed here, as the
// bitand call contains a parenthesis followed by a quote.
constexpr const char* kFish = R"SCRIPT(# fish completion for @PROG@
#
# Save this script as ~/.config/fish/completions/@PROG@.fish, or source it.
#
# The candidates come from "@PROG@ __complete <words> <current word>": one per line, a TAB
# and a description after it, then a line ":<directive>" (bit 4: offer no file names).

function __@FUNC@_prepare_completions
    set -g __@FUNC@_candidates
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l program $words[1]
    set -e words[1]
    set -l answer ($program __complete $words "$current" 2>/dev/null)
    set -l directive 0
    if test (count $answer) -gt 0; and string match -qr '^:[0-9]+$' -- $answer[-1]
        set directive (string sub -s 2 -- $answer[-1])
        set -e answer[-1]
    end
    for line in $answer
        if test -n "$line"
            set -a __@FUNC@_candidates $line
        end
    end
    # Without candidates fish offers file names, unless the program said not to.
    if test (count $__@FUNC@_candidates) -eq 0; and test (math "bitand($directive, 4)") -eq 0
        return 1
    end
    return 0
end

complete -c @PROG@ -e
complete -c @PROG@ -n __@FUNC@_prepare_completions -f -a '$__@FUNC@_candidates'
)SCRIPT";

// Elements that start before the cursor are kept, and a word still being typed is removed from
// $Words because $Current passes it as the last argument: "prog runner li" sends "runner" and then
// "li". After a trailing space nothing is removed and $Current is empty. The @( ) around the
// answer keeps a single line an array; without it, index -1 on ":4" would give the character "4"
// and the directive would not match.
constexpr const char* kPowerShell = R"SCRIPT(# powershell completion for @PROG@
#
# Dot-source this script from your PowerShell profile.
#
# The candidates come from "@PROG@ __completeNoDesc <words> <current word>": one per line,
# then a line ":<directive>" (bit 4: offer no file names).

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $Elements = @($CommandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $CursorPosition })
    $Program = if ($Elements[0].Value) { $Elements[0].Value } else { $Elements[0].Extent.Text }
    $Words = @($Elements | Select-Object -Skip 1 | ForEach-Object { $_.Extent.Text })
    if ($WordToComplete -ne '' -and $Words.Count -gt 0) {
        $Words = @($Words | Select-Object -SkipLast 1)
    }
    $Current = $WordToComplete
    # Before 7.3 PowerShell drops empty arguments of native commands; a quoted pair survives.
    if ($Current -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $Current = '""'
    }

    $Answer = @(& $Program __completeNoDesc @Words $Current 2>$null)
    $Directive = 0
    if ($Answer.Count -gt 0 -and $Answer[-1] -match '^:(\d+)$') {
        $Directive = [int]$Matches[1]
        $Answer = @($Answer | Select-Object -SkipLast 1)
    }
    $Candidates = @($Answer | Where-Object { $_ -ne '' } | ForEach-Object { ($_ -split "`t", 2)[0] })
    if ($Candidates.Count -eq 0) {
        # An empty result keeps PowerShell from offering file names.
        if (($Directive -band 4) -ne 0) { '' }
        return
    }
    foreach ($Candidate in $Candidates) {
        [System.Management.Automation.CompletionResult]::new($Candidate, $Candidate, 'ParameterValue', $Candidate)
    }
}
)SCRIPT";

// A shell identifier made from the program name.
std::string identifier(const std::string& name) {
  // Works byte by byte, so "my-tool" gives "my_tool" and a two-byte UTF-8 letter gives two
  // underscores. A leading digit may stay, because the scripts put an underscore before it in
  // their function and variable names.
  std::string out = name;
  for (char& c : out)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) c = '_';
  return out;
}

// Takes the script by value, as its own copy to edit. An empty name is refused before anything is
// written, since the script would have no command to register for.
Status writeScript(Command& root, io::Writer& out, std::string script) {
  const std::string name = root.name();
  if (name.empty()) return makeError("the root command has no name");
  auto replaceAll = [&](const std::string& token, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that itself contains the token
    // cannot make the loop run forever.
    for (std::size_t at = script.find(token); at != std::string::npos; at = script.find(token, at + with.size()))
      script.replace(at, token.size(), with);
  };
  // For "my-tool" the bash script registers __my_tool_complete as the handler of the command
  // my-tool: the command keeps its real spelling, the function gets the identifier.
  replaceAll("@PROG@", name);
  replaceAll("@FUNC@", identifier(name));
  return out.write(script);
}

}  // namespace

// These four differ only in the template; the rules on the name and the write status are those of
// writeScript.
Status generateBashCompletion(Command& root, io::Writer& out) { return writeScript(root, out, kBash); }
Status generateZshCompletion(Command& root, io::Writer& out) { return writeScript(root, out, kZsh); }
Status generateFishCompletion(Command& root, io::Writer& out) { return writeScript(root, out, kFish); }
Status generatePowerShellCompletion(Command& root, io::Writer& out) { return writeScript(root, out, kPowerShell); }

}  // namespace vantrel::cli
