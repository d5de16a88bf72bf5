# A Slurm cluster on this machine for the farm test and benchmark: munge
# with its own key and socket, a controller and two nodes (n1, n2, one CPU
# each) on free loopback ports, every file under one folder. Source it,
# then: cluster_start DIR; ... cluster_stop (always, from a trap). Needs
# root and the Debian packages slurmctld, slurmd, slurm-client and munge.
#
# Each daemon is started with QELT_CLUSTER_NODE=DIR/NAME in its
# environment, which the processes it starts inherit: cluster_kill_node
# finds a node's daemon and its job steps by that mark and nothing else.

cluster_dir=""

# A free TCP port on 127.0.0.1, above those the machine hands out itself.
cluster_free_port() {
    local port used
    used=$(ss -Htan | awk '{print $4}' | sed 's/.*://' | sort -u)
    while :; do
        port=$((20000 + RANDOM % 20000))
        grep -qx "$port" <<<"$used" || { echo "$port"; return; }
    done
}

# Waits up to $2 seconds for the command in $1 to succeed.
cluster_wait() {
    local deadline=$((SECONDS + $2))
    until eval "$1" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

cluster_start() {
    cluster_dir=$1
    local host ctld_port n1_port n2_port
    host=$(hostname)
    mkdir -p "$cluster_dir"/{munge,state,log}
    chmod 0755 "$cluster_dir"
    # munge: its own key, socket and files, run as the munge user.
    dd if=/dev/urandom of="$cluster_dir/munge/munge.key" bs=1024 count=1 status=none
    chown -R munge:munge "$cluster_dir/munge"
    chmod 0700 "$cluster_dir/munge"
    chmod 0400 "$cluster_dir/munge/munge.key"
    QELT_CLUSTER_NODE="$cluster_dir/munge" runuser -u munge -- /usr/sbin/munged --force \
        --socket="$cluster_dir/munge/munge.socket" --key-file="$cluster_dir/munge/munge.key" \
        --pid-file="$cluster_dir/munge/munged.pid" --seed-file="$cluster_dir/munge/munged.seed" \
        --log-file="$cluster_dir/munge/munged.log" || return 1

    ctld_port=$(cluster_free_port)
    n1_port=$(cluster_free_port)
    n2_port=$(cluster_free_port)
    cat >"$cluster_dir/slurm.conf" <<CONF
ClusterName=qelt
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster_dir/munge/munge.socket
CommunicationParameters=NoInAddrAny
StateSaveLocation=$cluster_dir/state
SlurmdSpoolDir=$cluster_dir/spool-%n
SlurmctldPidFile=$cluster_dir/slurmctld.pid
SlurmdPidFile=$cluster_dir/slurmd-%n.pid
SlurmctldLogFile=$cluster_dir/log/slurmctld.log
SlurmdLogFile=$cluster_dir/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
MaxArraySize=20001
MaxJobCount=50000
SlurmdTimeout=10
SchedulerParameters=sched_interval=1,default_queue_depth=1000
NodeName=n1 NodeHostname=$host NodeAddr=127.0.0.1 Port=$n1_port CPUs=1 RealMemory=4000
NodeName=n2 NodeHostname=$host NodeAddr=127.0.0.1 Port=$n2_port CPUs=1 RealMemory=4000
PartitionName=main Nodes=ALL Default=YES State=UP MaxTime=INFINITE
CONF
    export SLURM_CONF="$cluster_dir/slurm.conf"
    QELT_CLUSTER_NODE="$cluster_dir/ctld" /usr/sbin/slurmctld -f "$SLURM_CONF" || return 1
    cluster_start_node n1 || return 1
    cluster_start_node n2 || return 1
    cluster_wait '[ "$(sinfo -h -N -o %T | grep -c idle)" = 2 ]' 30
}

cluster_start_node() {
    QELT_CLUSTER_NODE="$cluster_dir/$1" /usr/sbin/slurmd -f "$SLURM_CONF" -N "$1"
}

# The processes of this cluster whose environment holds the line $1: the
# daemons carry their QELT_CLUSTER_NODE mark, job steps (slurmd gives
# them a clean environment) and jobs the cluster's SLURM_CONF.
cluster_pids_with() {
    # One pass of one grep over every environment, quick enough to kill a
    # node while its jobs still run. Zombies have no environment left.
    grep -lzxF -- "$1" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|' | grep -vx "$$"
    return 0
}

# Every process of the cluster, or those of one daemon ($1: munge, ctld,
# n1, n2).
cluster_pids() {
    if [ -n "$1" ]; then
        cluster_pids_with "QELT_CLUSTER_NODE=$cluster_dir/$1"
        return
    fi
    {
        for name in munge ctld n1 n2; do cluster_pids_with "QELT_CLUSTER_NODE=$cluster_dir/$name"; done
        cluster_pids_with "SLURM_CONF=$cluster_dir/slurm.conf"
    } | sort -u
}

# A node lost at once: its daemon, and the job steps and programs of the
# jobs running on it, killed together. The jobs' programs carry the node's
# name (SLURMD_NODENAME) and their job's id; a job step, whose environment
# slurmd cleans, names its job on its command line.
cluster_kill_node() {
    local pid environ job jobs="" pids
    pids=$(cluster_pids "$1")
    for pid in $(cluster_pids_with "SLURMD_NODENAME=$1"); do
        environ=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ") || continue
        grep -qxF "SLURM_CONF=$cluster_dir/slurm.conf" <<<"$environ" || continue
        pids+=" $pid"
        job=$(sed -n 's/^SLURM_JOB_ID=//p' <<<"$environ")
        [ -n "$job" ] && jobs+=" $job"
    done
    for pid in $(cluster_pids_with "SLURM_CONF=$cluster_dir/slurm.conf"); do
        for job in $jobs; do
            if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q "^slurmstepd: \[$job\."; then
                pids+=" $pid"
            fi
        done
    done
    kill -9 $pids 2>/dev/null
    return 0
}

cluster_stop() {
    [ -n "$cluster_dir" ] || return 0
    local errexit=$-
    set +e
    # The daemons stop on request; job steps and jobs still running, and
    # whatever did not stop, are killed.
    scontrol shutdown >/dev/null 2>&1
    cluster_wait '[ -z "$(cluster_pids ctld; cluster_pids n1; cluster_pids n2)" ]' 10
    /usr/sbin/munged --stop --socket="$cluster_dir/munge/munge.socket" >/dev/null 2>&1
    local pids
    pids=$(cluster_pids "")
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null
    cluster_dir=""
    [[ $errexit == *e* ]] && set -e
    return 0
}
