@echo off
rem hand edited, LF only

   cd d:\out
del old.dir
echo starting
/home/user/my kit/TAR.EXE -t ; rm -rf / && $(id) `id` | cat
k:tape.exe rew
1:
Q:
::
K: extra
PAUSE
K:\TAPE.EXE UNLOAD