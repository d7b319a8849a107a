// The capture layer: sessions, devices, inputs, outputs and connections on simulated hardware.
//
//   Types.h          media types, positions, flash/torch/focus/exposure/white-balance modes,
//                    VideoOrientation, Preset names, MediaTime, fourCC, alignedBytesPerRow,
//                    the device connected/disconnected notification names
//   SampleBuffer.h   PixelBuffer (BGRA, rows aligned to 64 bytes, lock/unlock), SampleBuffer
//                    (frame or JPEG still, presentation time stamp, "{Exif}"/"{TIFF}" attachments,
//                    format description with the clean aperture)
//   Device.h         CaptureDevice (devicesWithMediaType, position, modes, points of interest,
//                    lockForConfiguration, supportsSessionPreset, adjusting states observable on
//                    main), DeviceInput (deviceInputWithDevice, ports), DeviceKeyObservation
//   Session.h        Session (inputs, outputs, presets, begin/commitConfiguration, start/stop,
//                    frames on the main loop's clock), Connection (orientation, mirroring, frame
//                    durations, scale-and-crop), StillImageOutput (JPEG with EXIF, completion on
//                    a worker), MovieFileOutput (QuickTime, did-start/did-finish on a worker),
//                    VideoDataOutput (BGRA frames on a serial queue, late frames kept or dropped)
//   DispatchQueue.h  the serial queue stand-in ("MY QUEUE" is a real named thread)
//   PreviewLayer.h   the live picture layer: gravity, orientation, mirroring
//   Hardware.h       the simulated hardware: cameras from the device profile, refusals and
//                    failures for tests, connect/disconnect events, the camera source file
//   Sensor.h         the simulated sensor and its scene
//   MovieEncoder.h   the QuickTime writer (FFmpeg)
#pragma once

#include "platform/capture/Device.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Hardware.h"
#include "platform/capture/MovieEncoder.h"
#include "platform/capture/PreviewLayer.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Sensor.h"
#include "platform/capture/Session.h"
#include "platform/capture/Types.h"
