// Panels whose device behaviour is not wired yet: their controls exist and
// their slots are connected, but they send nothing.
#include "debugtool.h"

void DebugTool::stopFileServer() {}
void DebugTool::closeFileListWindow() {}
void DebugTool::loadManufactureCommands() {}
void DebugTool::setupWifiTable() {}
void DebugTool::connectMcuCommandButtons() {}

void DebugTool::on_pushButton_wifi_list_refresh_clicked() {}
void DebugTool::on_tableWidget_wifi_list_customContextMenuRequested(QPoint) {}
void DebugTool::on_wifi_list_connect_triggered() {}

void DebugTool::on_pushButton_prev_track_clicked() {}
void DebugTool::on_pushButton_play_pause_clicked() {}
void DebugTool::on_pushButton_next_track_clicked() {}
void DebugTool::on_horizontalSlider_valueChanged(int) {}
void DebugTool::on_recv_audio_file_triggered(QString, quint32) {}
void DebugTool::on_pushButton_playlist_clear_clicked() {}
void DebugTool::on_pushButton_playlist_remove_clicked() {}
void DebugTool::on_pushButton_playlist_down_clicked() {}
void DebugTool::on_pushButton_playlist_up_clicked() {}
void DebugTool::on_pushButton_device_play_clicked() {}
void DebugTool::on_player_status_changed(int) {}

void DebugTool::on_pushButton_http_server_browser_clicked() {}
void DebugTool::on_pushButton_mini_http_server_start_clicked() {}
void DebugTool::on_pushButton_http_server_list_file_clicked() {}

void DebugTool::on_pushButton_manufature_test_clicked() {}
void DebugTool::on_manufacture_test_finised() {}
void DebugTool::on_manufacture_test_thread_finished() {}
void DebugTool::on_receive_manufacture_cmd_response(int, QByteArray) {}

void DebugTool::on_pushButton_mcu_command_clicked() {}
void DebugTool::on_pushButton_send_mcu_simulation_command_clicked() {}

void DebugTool::on_pushButton_download_syslog_clicked() {}
void DebugTool::on_pushButton_decode_systemlog_clicked() {}
