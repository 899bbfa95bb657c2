# zsh_complete.zsh COMPLETION_DIR WORK_DIR LINE: prints what zsh's completion
# system offers for the end of LINE, typed into an interactive zsh whose
# function path starts with COMPLETION_DIR: one candidate per line, in the
# order offered, each followed by a tab and its description (empty when it
# has none), then a tab and "given" when the list shows the candidates in that
# order or "sorted" when it sorts them. WORK_DIR is an empty directory for
# this run's files.
zmodload zsh/zpty || exit 1
compdir=$1 work=$2 line=$3

# The interactive shell reports each candidate to a file as completion
# offers it (completion itself only draws on the terminal), and marks on the
# terminal when it is ready for the line and when completion has ended.
{
    print -r -- "fpath=(${(q)compdir} \$fpath) REPORT=${(q)work}/report"
    cat <<'SETUP'
PS1='' PROMPT_EOL_MARK=''
unset zle_bracketed_paste
autoload -Uz compinit
compinit -u -D
zstyle ':completion:*' list-grouped false
zstyle ':completion:*' insert-tab false
compadd() {
    # Calls that only fill arrays add nothing.
    if (( ${@[(I)-[OAD]]} )); then
        builtin compadd "$@"
        return
    fi
    local -a hits descriptions
    if (( ${@[(I)-d]} )); then descriptions=("${(@P)${@[${@[(i)-d]}+1]}}"); fi
    builtin compadd -A hits -D descriptions "$@"
    # Whether the list shows them as given (-V, "-o nosort") or sorted.
    local order=sorted
    if (( ${@[(I)-V*]} || ${@[(I)*nosort*]} )); then order=given; fi
    local i
    for (( i = 1; i <= $#hits; i++ )); do
        # A description is shown as "word  -- text": the text alone.
        print -r -- "${hits[i]}"$'\t'"${${descriptions[i]}#*-- }"$'\t'"$order" >>$REPORT
    done
    builtin compadd "$@"
}
_report_end() { print -r -- "<end>"; exit }
comppostfuncs=(_report_end)
bindkey '^I' complete-word
print -r -- "<ready>"
SETUP
} >$work/setup
: >$work/report

# wait_for MARK: reads the terminal until MARK has appeared.
wait_for() {
    local seen="" chunk
    while zpty -r z chunk; do
        seen+=$chunk
        [[ $seen == *"$1"* ]] && return 0
    done
    return 1
}

zpty z zsh -f -i
zpty -w z "source ${(q)work}/setup"
wait_for '<ready>' || exit 1
zpty -w z "$line"$'\t'
wait_for '<end>' || exit 1
zpty -d z
cat $work/report
